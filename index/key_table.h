// The distinct keys met with their node numbers, in a table with a freshly seeded hash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/large_array.h"
#include "index/seeded_hash.h"

namespace dupsweep {

// The distinct keys met so far, each with its node number: an open-addressed
// hash table, probed linearly, at most three quarters full. A log can come
// from anyone, and its signatures can be chosen to pile up on the homes of
// any fixed hash; so every table draws its hash afresh (SeededHash): for any
// set of keys, chosen or not, probes stay few on average whatever the seed's
// value was, and nothing the program writes depends on it. A slot holds the
// key in its low half and the node number in its high half; node 0 marks a
// free slot. When full it grows to at least twice its size, the old table
// read in order while the new one fills.
class KeyTable {
 public:
  // What the table leaves when the pass is over: its memory, `room` values,
  // of which the first `count` are the keys with their nodes, as
  // key << 32 | node, in no particular order; and the memory of the largest
  // table it outgrew, `spare_room` values, for work that needs more room.
  struct Drained {
    LargeArray<std::uint64_t> values;
    std::size_t count = 0;
    std::size_t room = 0;
    LargeArray<std::uint64_t> spare;
    std::size_t spare_room = 0;
  };

  // A table whose hash is drawn from a fresh random seed.
  KeyTable();
  // A table whose hash comes from `seed`: the same seed, the same hash.
  explicit KeyTable(std::uint64_t seed);

  // The node of `key`; 0 when it was not there, and it has been added as
  // `node`. Inline: it is the pass's work for every record.
  std::uint32_t FindOrAdd(std::uint32_t key, std::uint32_t node) {
    ++lookups_;
    std::size_t at = Home(key);
    while (true) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) break;
      if (static_cast<std::uint32_t>(slot) == key) return static_cast<std::uint32_t>(slot >> 32);
      at = (at + 1) & mask_;
    }
    const std::uint64_t slot = static_cast<std::uint64_t>(node) << 32 | key;
    if (4 * (count_ + 1) > 3 * (mask_ + 1)) {
      GrowAndPlace(slot);
    } else {
      slots_[at] = slot;
    }
    ++count_;
    return 0;
  }
  // Makes room for `keys` keys at once, as far as a small share of memory
  // allows; an empty table only. The table will be asked about at most
  // `keys` keys in all, which tells how far it may have to grow.
  void Reserve(std::size_t keys);
  // Asks for the slot where a lookup of `key` starts.
  void Prefetch(std::uint32_t key) const {
    std::size_t at = Home(key);
    // GCC drops a prefetch whose address takes more than one load to work
    // out; the empty statement makes it keep this one.
    asm volatile("" : "+r"(at));
    __builtin_prefetch(&slots_[at]);
  }
  // Hands over the keys and the memory that held them; the table is not
  // used again.
  Drained Drain();

  // How far the keys lie from their homes, in slots: what a lookup of each
  // of them costs beyond its first probe. For tests and benchmarks.
  struct Displacement {
    std::size_t keys = 0;
    std::size_t total = 0;
    std::size_t longest = 0;
  };
  Displacement Displacements() const;
  std::uint64_t seed() const { return seed_; }
  // The table's hash of `key`; its top bits are the key's home.
  std::uint64_t Hash(std::uint32_t key) const { return hash_(key); }

 private:
  // The top bits: a key's home in a table twice the size is its home here
  // doubled, or one more, which Grow relies on.
  std::size_t Home(std::uint32_t key) const {
    return static_cast<std::size_t>(Hash(key) >> shift_);
  }
  void Place(std::uint64_t slot);
  void Allocate(int bits);
  void Grow();
  void GrowAndPlace(std::uint64_t slot);

  std::uint64_t seed_;
  SeededHash hash_;
  LargeArray<std::uint64_t> slots_;
  // The largest table outgrown so far, kept rather than given back: memory
  // the program has already touched costs less than fresh memory.
  LargeArray<std::uint64_t> spare_;
  std::size_t spare_room_ = 0;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t count_ = 0;
  std::size_t lookups_ = 0;   // FindOrAdd calls so far
  std::size_t expected_ = 0;  // FindOrAdd calls in all, when Reserve was told
};

}  // namespace dupsweep
