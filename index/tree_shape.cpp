#include "index/tree_shape.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dupsweep {
namespace {

// Sorts key (high half) and node (low half) pairs by key, least significant
// byte first: four passes, each writing to only 256 places at a time, which
// the caches can keep open. A pass where every key has the same digit is
// skipped. The result ends up in `values`.
void SortByKey(std::uint64_t* values, std::uint64_t* scratch, std::size_t count) {
  constexpr int kDigitBits = 8;
  constexpr int kPasses = 4;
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
    const int shift = 32 + pass * kDigitBits;
    if (count == 0 || next[(from[0] >> shift) & (kBuckets - 1)] == count) continue;  // one digit
    std::size_t sum = 0;
    for (std::size_t& c : next) sum += std::exchange(c, sum);
    for (std::size_t i = 0; i < count; ++i) {
      to[next[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != values) std::copy(from, from + count, values);
}

// How far ahead of the node in hand the place of its links is fetched.
constexpr std::size_t kAhead = 16;

}  // namespace

TreeShape::TreeShape(const BlockArray<std::uint32_t>& keys)
    : count_(keys.size()), in_order_(2 * keys.size()), links_(keys.size()) {
  std::uint64_t* order = in_order_.data();
  std::uint64_t* scratch = order + count_;
  for (std::size_t i = 0; i < count_; ++i) {
    order[i] = static_cast<std::uint64_t>(keys[i]) << 32 | (i + 1);
  }
  SortByKey(order, scratch, count_);

  // Smaller keys first. A node of later rank than the stack's top lies below
  // it: the nodes popped form the new node's left subtree, the last one
  // popped its root, and the node left on top takes the new node as its
  // right child, until a later key takes that place. The links are kept by
  // position in key order, in the scratch space, where the stack's top is
  // never far from the node in hand. The stack holds node numbers (low
  // half) with their positions.
  LargeArray<std::uint64_t> stack(count_);
  std::size_t height = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const auto node = static_cast<std::uint32_t>(order[i]);
    std::uint64_t left = 0;
    while (height > 0 && static_cast<std::uint32_t>(stack[height - 1]) > node) {
      left = static_cast<std::uint32_t>(stack[--height]);
    }
    scratch[i] = left;
    if (height > 0) {
      std::uint64_t& above = scratch[stack[height - 1] >> 32];
      above = static_cast<std::uint32_t>(above) | static_cast<std::uint64_t>(node) << 32;
    }
    order[i] = static_cast<std::uint64_t>(height) << 32 | node;  // ancestors with smaller keys
    stack[height++] = static_cast<std::uint64_t>(i) << 32 | node;
  }
  // Larger keys first: the same stack, now holding the ancestors with larger
  // keys. Each node's links go to their place by node number on the way.
  height = 0;
  for (std::size_t i = count_; i-- > 0;) {
    const auto node = static_cast<std::uint32_t>(order[i]);
    while (height > 0 && static_cast<std::uint32_t>(stack[height - 1]) > node) --height;
    const std::uint64_t depth = (order[i] >> 32) + height + 1;
    order[i] = depth << 32 | node;
    if (i >= kAhead)
      __builtin_prefetch(&links_[static_cast<std::uint32_t>(order[i - kAhead]) - 1], 1);
    links_[node - 1] = scratch[i];
    stack[height++] = node;
  }
}

}  // namespace dupsweep
