// An array appended to in large blocks that never move, read back by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/large_blocks.h"

namespace dupsweep {

// Values appended one after another and read back by position, in large
// blocks: growing never moves or copies what is there, so the memory in use
// stays one copy of the values plus one block.
template <typename T>
class BlockArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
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
  T operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }
  std::size_t size() const { return size_; }
  // Gives the memory back.
  void Clear() {
    for (T* block : blocks_) FreeLargeBlock(block);
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kPerBlock = kLargeBlockBytes / sizeof(T);

  std::vector<T*> blocks_;
  std::size_t size_ = 0;
};

}  // namespace dupsweep
