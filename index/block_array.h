#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/large_blocks.h"

namespace dupsweep {

// Values appended one after another and reached by position, in large
// blocks: growing never moves or copies what is there, so the memory in use
// stays one copy of the values plus one block.
template <typename T>
class BlockArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  static constexpr std::size_t kPerBlock = kLargeBlockBytes / sizeof(T);

  BlockArray() = default;
  ~BlockArray() { Clear(); }
  BlockArray(const BlockArray&) = delete;
  BlockArray& operator=(const BlockArray&) = delete;

  void PushBack(T value) {
    if (size_ % kPerBlock == 0) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(static_cast<T*>(AllocateLargeBlock()));  // room reserved: cannot fail
    }
    blocks_.back()[size_ % kPerBlock] = value;
    ++size_;
  }
  T& operator[](std::size_t i) { return blocks_[i / kPerBlock][i % kPerBlock]; }
  const T& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
  // Asks for the place of value i, to be written soon.
  void Prefetch(std::size_t i) const {
    __builtin_prefetch(&blocks_[i / kPerBlock][i % kPerBlock], 1);
  }
  std::size_t size() const { return size_; }
  // Calls visit(first, count, values) for each block in order, where
  // `values` are the `count` values from position `first` on.
  template <typename Visit>
  void ForEachBlock(Visit visit) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const std::size_t first = b * kPerBlock;
      visit(first, std::min(kPerBlock, size_ - first), static_cast<const T*>(blocks_[b]));
    }
  }
  // Gives the memory back.
  void Clear() {
    for (T* block : blocks_) FreeLargeBlock(block);
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  std::vector<T*> blocks_;
  std::size_t size_ = 0;
};

}  // namespace dupsweep
