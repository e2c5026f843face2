#include "index/tree_shape.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dupsweep {
namespace {

// Sorts key (high half) and node (low half) pairs by key, least significant
// digit first: three passes of at most eleven bits, each writing to at most
// 2048 places at a time, which the caches can keep open. A pass where every
// key has the same digit is skipped. Returns where the result ended up:
// `values` or `scratch`.
std::uint64_t* SortByKey(std::uint64_t* values, std::uint64_t* scratch, std::size_t count) {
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
    const int shift = 32 + pass * kDigitBits;
    if (count == 0 || next[(from[0] >> shift) & (kBuckets - 1)] == count) continue;  // one digit
    std::size_t sum = 0;
    for (std::size_t& c : next) sum += std::exchange(c, sum);
    for (std::size_t i = 0; i < count; ++i) {
      to[next[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
    }
    std::swap(from, to);
  }
  return from;
}

// How far ahead of the node in hand the place of its links is fetched.
constexpr std::size_t kAhead = 16;

}  // namespace

TreeShape::TreeShape(LargeArray<std::uint64_t> values, std::size_t count, std::size_t room)
    : count_(count), values_(std::move(values)) {
  std::uint64_t* second = values_.data() + count_;
  if (room - count_ < count_) {
    own_ = LargeArray<std::uint64_t>(count_);
    second = own_.data();
  }
  std::uint64_t* order = SortByKey(values_.data(), second, count_);
  std::uint64_t* links = order == second ? values_.data() : second;

  // Smaller keys first. A node of later rank than the stack's top lies below
  // it: the nodes popped form the new node's left subtree, the last one
  // popped its root, and the node left on top takes the new node as its
  // right child, until a later key takes that place. The place of each
  // node's links is fetched a little ahead; the stack's top is a node whose
  // links were written not long ago.
  LargeArray<std::uint32_t> stack(count_);
  std::size_t height = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    if (i + kAhead < count_) {
      __builtin_prefetch(&links[static_cast<std::uint32_t>(order[i + kAhead]) - 1], 1);
    }
    const auto node = static_cast<std::uint32_t>(order[i]);
    std::uint32_t left = 0;
    while (height > 0 && stack[height - 1] > node) left = stack[--height];
    links[node - 1] = left;
    if (height > 0) {
      std::uint64_t& above = links[stack[height - 1] - 1];
      above = static_cast<std::uint32_t>(above) | static_cast<std::uint64_t>(node) << 32;
    }
    stack[height++] = node;
  }
  links_ = links;
  // The keys in order are not needed again: their place holds the depths.
  depths_ = reinterpret_cast<unsigned char*>(order);
}

}  // namespace dupsweep
