#include "index/tree_shape.h"

#include <algorithm>
#include <array>
#include <utility>

namespace dupsweep {
namespace {

// Sorts key (high half) and node (low half) pairs by key, least significant
// digit first, in three passes of 11 bits; the result ends up in `scratch`
// after an odd number of passes, so the two are swapped back at the end.
void SortByKey(std::uint64_t* values, std::uint64_t* scratch, std::size_t count) {
  constexpr int kDigitBits = 11;
  constexpr int kPasses = 3;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t key = values[i] >> 32;
    for (int pass = 0; pass < kPasses; ++pass) {
      ++counts[pass][(key >> (pass * kDigitBits)) & (kBuckets - 1)];
    }
  }
  std::uint64_t* from = values;
  std::uint64_t* to = scratch;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::array<std::size_t, kBuckets>& next = counts[pass];
    std::size_t sum = 0;
    for (std::size_t& c : next) sum += std::exchange(c, sum);
    const int shift = 32 + pass * kDigitBits;
    for (std::size_t i = 0; i < count; ++i) {
      to[next[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != values) std::copy(from, from + count, values);
}

}  // namespace

TreeShape::TreeShape(const BlockArray<std::uint32_t>& keys)
    : count_(keys.size()), in_order_(2 * keys.size()), left_(keys.size()), right_(keys.size()) {
  std::fill(left_.data(), left_.data() + count_, 0);
  std::fill(right_.data(), right_.data() + count_, 0);
  std::uint64_t* order = in_order_.data();
  std::uint64_t* scratch = order + count_;
  for (std::size_t i = 0; i < count_; ++i) {
    order[i] = static_cast<std::uint64_t>(keys[i]) << 32 | (i + 1);
  }
  SortByKey(order, scratch, count_);

  // Smaller keys first. A node lower in rank than the stack's top is below
  // it: popped nodes form the new node's left subtree, the last one popped
  // its root; the node below them takes the new node as its right child,
  // until a later key overrides that. The stack itself lives in the scratch
  // space, stored as 32-bit node numbers.
  auto* stack = reinterpret_cast<std::uint32_t*>(scratch);
  std::size_t height = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const auto node = static_cast<std::uint32_t>(order[i]);
    std::uint32_t popped = 0;
    while (height > 0 && stack[height - 1] > node) popped = stack[--height];
    left_[node - 1] = popped;
    if (height > 0) right_[stack[height - 1] - 1] = node;
    order[i] = static_cast<std::uint64_t>(height) << 32 | node;  // ancestors with smaller keys
    stack[height++] = node;
  }
  // Larger keys first: the same stack, now holding the ancestors with larger
  // keys.
  height = 0;
  for (std::size_t i = count_; i-- > 0;) {
    const auto node = static_cast<std::uint32_t>(order[i]);
    while (height > 0 && stack[height - 1] > node) --height;
    const std::uint64_t depth = (order[i] >> 32) + height + 1;
    order[i] = depth << 32 | node;
    stack[height++] = node;
  }
}

}  // namespace dupsweep
