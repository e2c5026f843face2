#pragma once

#include <cstddef>
#include <cstdint>

#include "index/block_array.h"
#include "index/large_array.h"

namespace dupsweep {

// The distinct keys met so far, each with its node number: an open-addressed
// hash table, probed linearly, at most three quarters full. A slot holds the key in its
// low half and the node number in its high half; node 0 marks a free slot.
class KeyTable {
 public:
  KeyTable();

  // The node of `key`; 0 when it was not there, and it has been added as
  // `node`. keys[n - 1] must be the key of node n for every node added so
  // far: the table is rebuilt from them when it grows.
  std::uint32_t FindOrAdd(std::uint32_t key, std::uint32_t node,
                          const BlockArray<std::uint32_t>& keys);
  // Asks for the slot where a lookup of `key` starts.
  void Prefetch(std::uint32_t key) const { __builtin_prefetch(&slots_[Home(key)]); }
  // Gives the memory back; the table is not used again.
  void Release();

 private:
  std::size_t Home(std::uint32_t key) const {
    // Fibonacci hashing: the top bits of the product spread any run of keys.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void Place(std::uint64_t slot);
  void Rebuild(int bits, const BlockArray<std::uint32_t>& keys);

  LargeArray<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::size_t count_ = 0;
};

}  // namespace dupsweep
