// A fixed number of values in large blocks (huge pages), for arrays used all over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/large_blocks.h"

namespace dupsweep {

// A fixed number of values in large blocks, for arrays that are read and
// written all over: huge pages spare most TLB misses and page faults. An
// array smaller than a block comes from the ordinary heap. The values are not
// initialised.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t count)
      : small_(count * sizeof(T) < kLargeBlockBytes),
        values_(static_cast<T*>(small_ ? ::operator new(std::max<std::size_t>(1, count) * sizeof(T))
                                       : AllocateLargeBlocks(count * sizeof(T)))) {}
  ~LargeArray() { Reset(); }
  LargeArray(LargeArray&& other) noexcept
      : small_(other.small_), values_(std::exchange(other.values_, nullptr)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    if (this != &other) {
      Reset();
      small_ = other.small_;
      values_ = std::exchange(other.values_, nullptr);
    }
    return *this;
  }

  T* data() const { return values_; }
  T& operator[](std::size_t i) const { return values_[i]; }
  void Reset() {
    if (values_ != nullptr && small_) ::operator delete(values_);
    if (values_ != nullptr && !small_) FreeLargeBlock(values_);
    values_ = nullptr;
  }

 private:
  bool small_ = false;
  T* values_ = nullptr;
};

}  // namespace dupsweep
