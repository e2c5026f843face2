#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/large_blocks.h"

namespace dupsweep {

// A fixed number of values in large blocks, for arrays that are read and
// written all over: huge pages spare most TLB misses and page faults. The
// values are not initialised.
template <typename T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t count)
      : values_(static_cast<T*>(AllocateLargeBlocks(count * sizeof(T)))) {}
  ~LargeArray() { Reset(); }
  LargeArray(LargeArray&& other) noexcept : values_(std::exchange(other.values_, nullptr)) {}
  LargeArray& operator=(LargeArray&& other) noexcept {
    if (this != &other) {
      Reset();
      values_ = std::exchange(other.values_, nullptr);
    }
    return *this;
  }

  T* data() const { return values_; }
  T& operator[](std::size_t i) const { return values_[i]; }
  void Reset() {
    if (values_ != nullptr) FreeLargeBlock(values_);
    values_ = nullptr;
  }

 private:
  T* values_ = nullptr;
};

}  // namespace dupsweep
