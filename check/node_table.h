// The index's keys with their node numbers, in a table with a freshly seeded hash.
#pragma once

// The tree's keys with their node numbers, for look-ups by key.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "index/large_array.h"
#include "index/seeded_hash.h"
#include "index/workers.h"

namespace dupsweep {

// An open-addressed table of distinct keys, probed linearly, at most three
// quarters full and sized once for the keys it will hold. Its hash is drawn
// from a fresh seed: the keys come from the files checked, and whoever wrote
// them may have chosen them to collide under any fixed hash. A slot holds the
// node number in its high half and the key in its low half; node 0 marks a
// free slot.
class NodeTable {
 public:
  // Room for `keys` keys (fewer than 2^32). With `team`, its threads free
  // the slots, a share each: the first touch of fresh memory is most of
  // what that costs.
  explicit NodeTable(std::size_t keys, Workers* team = nullptr)
      : hash_(SeededHash::FreshSeed()),
        room_(std::max<std::size_t>(keys + keys / 3 + 1, 64)),
        slots_(room_) {
    if (team == nullptr) {
      std::fill(slots_.data(), slots_.data() + room_, 0);
      return;
    }
    team->Run([this, parts = team->size()](unsigned part) {
      const Share share = ShareOf(room_, part, parts);
      std::fill(slots_.data() + share.first, slots_.data() + share.end, 0);
    });
  }

  // The bytes a table for `keys` keys takes.
  static std::uint64_t BytesFor(std::uint64_t keys) { return (keys + keys / 3 + 1) * 8; }

  // Adds a key not in the table yet; false when it was there already.
  bool Add(std::uint32_t key, std::uint32_t node) {
    for (std::size_t at = Home(key);; at = Next(at)) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = static_cast<std::uint64_t>(node) << 32 | key;
        return true;
      }
      if (static_cast<std::uint32_t>(slot) == key) return false;
    }
  }
  // Add, for parts of a team that add keys at once (no Find meanwhile): a
  // slot is taken by an exchange that only succeeds on a free slot, so of
  // two parts that add one key the second finds it there.
  bool AddShared(std::uint32_t key, std::uint32_t node) {
    const std::uint64_t taken = static_cast<std::uint64_t>(node) << 32 | key;
    for (std::size_t at = Home(key);; at = Next(at)) {
      std::atomic_ref<std::uint64_t> slot(slots_[at]);
      std::uint64_t seen = slot.load(std::memory_order_relaxed);
      while (seen == 0) {
        if (slot.compare_exchange_weak(seen, taken, std::memory_order_relaxed)) return true;
      }
      if (static_cast<std::uint32_t>(seen) == key) return false;
    }
  }
  // The node of `key`, 0 when it is not there.
  std::uint32_t Find(std::uint32_t key) const {
    for (std::size_t at = Home(key);; at = Next(at)) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return 0;
      if (static_cast<std::uint32_t>(slot) == key) return static_cast<std::uint32_t>(slot >> 32);
    }
  }
  // Asks for the slot where a look-up of `key` starts.
  void Prefetch(std::uint32_t key) const {
    std::size_t at = Home(key);
    // GCC drops a prefetch whose address takes more than one load to work
    // out; the empty statement makes it keep this one.
    asm volatile("" : "+r"(at));
    __builtin_prefetch(&slots_[at]);
  }

 private:
  // The top half of the hash scaled to the room: any room, not only powers
  // of two.
  std::size_t Home(std::uint32_t key) const {
    return static_cast<std::size_t>(((hash_(key) >> 32) * room_) >> 32);
  }
  std::size_t Next(std::size_t at) const { return at + 1 == room_ ? 0 : at + 1; }

  SeededHash hash_;
  std::size_t room_;
  LargeArray<std::uint64_t> slots_;
};

}  // namespace dupsweep
