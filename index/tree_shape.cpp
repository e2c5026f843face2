// The tree's shape from the keys: a radix sort, then stack passes from either end, shared or not.
#include "index/tree_shape.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace dupsweep {
namespace {

// One pass of a least-significant-digit radix sort: every value goes to the
// next place of its digit's bucket. `next` holds where each bucket starts.
template <typename From, typename To, typename Counts>
void Scatter(const From& from, const To& to, std::size_t count, int shift, Counts& next) {
  const std::size_t mask = next.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t value = from[i];
    to[next[(value >> shift) & mask]++] = value;
  }
}

// Sorts key (high half) and node (low half) pairs by key, least significant
// digit first, in kPasses passes of kDigitBits bits, going back and forth
// between `values` and `scratch`. A pass where every key has the same digit
// is skipped. Returns whether the result ended up in `values`.
template <int kDigitBits, int kPasses, typename Scratch>
bool SortByKey(std::uint64_t* values, const Scratch& scratch, std::size_t count) {
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  std::vector<std::array<std::size_t, kBuckets>> counts(kPasses);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t key = values[i] >> 32;
    for (int pass = 0; pass < kPasses; ++pass) {
      ++counts[pass][(key >> (pass * kDigitBits)) & (kBuckets - 1)];
    }
  }
  bool in_values = true;
  for (int pass = 0; pass < kPasses; ++pass) {
    std::array<std::size_t, kBuckets>& next = counts[pass];
    const int shift = 32 + pass * kDigitBits;
    if (count == 0) break;
    const std::uint64_t first = in_values ? values[0] : scratch[0];
    if (next[(first >> shift) & (kBuckets - 1)] == count) continue;  // one digit
    std::size_t sum = 0;
    for (std::size_t& c : next) sum += std::exchange(c, sum);
    if (in_values) {
      Scatter(values, scratch, count, shift, next);
    } else {
      Scatter(scratch, values, count, shift, next);
    }
    in_values = !in_values;
  }
  return in_values;
}

// The same sort as SortByKey<11, 3>, each pass shared out among the
// workers: each counts the digits of its share of the values; then, from
// every share's counts, each knows where its values of every digit go, after
// those of the same digit in the shares before its own, so the result is the
// one-thread sort's. Returns whether the result ended up in `values`.
bool SortByKeyShared(std::uint64_t* values, std::uint64_t* scratch, std::size_t count,
                     Workers& workers) {
  constexpr int kDigitBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  const unsigned parts = workers.size();
  std::vector<std::array<std::size_t, kBuckets>> counts(parts);
  std::uint64_t* from = values;
  std::uint64_t* to = scratch;
  bool in_values = true;
  for (int shift = 32; shift < 64 && count > 0; shift += kDigitBits) {
    bool one_digit = false;
    workers.Run([&](unsigned part) {
      const Share share = ShareOf(count, part, parts);
      std::array<std::size_t, kBuckets>& mine = counts[part];
      mine.fill(0);
      for (std::size_t i = share.first; i < share.end; ++i)
        ++mine[(from[i] >> shift) & (kBuckets - 1)];
      if (!workers.Meet()) return;
      const std::size_t digit = (from[0] >> shift) & (kBuckets - 1);
      std::size_t with_digit = 0;
      for (const auto& c : counts) with_digit += c[digit];
      if (with_digit == count) {
        if (part == 0) one_digit = true;
        return;
      }
      std::array<std::size_t, kBuckets> next;
      std::size_t sum = 0;
      for (std::size_t b = 0; b < kBuckets; ++b) {
        for (unsigned q = 0; q < parts; ++q) {
          if (q == part) next[b] = sum;
          sum += counts[q][b];
        }
      }
      for (std::size_t i = share.first; i < share.end; ++i) {
        const std::uint64_t value = from[i];
        to[next[(value >> shift) & (kBuckets - 1)]++] = value;
      }
    });
    if (one_digit) continue;
    std::swap(from, to);
    in_values = !in_values;
  }
  return in_values;
}

// The stack of a pass over `count` keys. It holds a node's ancestors on one
// side, few unless the keys came nearly in order: it starts small, and when
// that is outgrown it takes room for every key at once, in large blocks.
// Room for every key from the start took a fresh huge page (2 MiB) at the
// first push, which cost more than the pass over a million random keys
// gained from it; growing by doubling took a fault for every 4 KiB and a
// copy at every size on the way (keys nearly in order, whose stack holds
// nearly all of them).
class NodeStack {
 public:
  explicit NodeStack(std::size_t count) : count_(count) {
    small_.reserve(std::min<std::size_t>(count, 4096));
    data_ = small_.data();
    room_ = small_.capacity();
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::uint32_t back() const { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(std::uint32_t node) {
    if (size_ == room_) Grow();
    data_[size_++] = node;
  }

 private:
  // Every node is pushed once: room for all of them is room enough.
  void Grow() {
    large_ = LargeArray<std::uint32_t>(count_);
    std::copy(data_, data_ + size_, large_.data());
    data_ = large_.data();
    room_ = count_;
  }

  std::size_t count_;
  std::vector<std::uint32_t> small_;
  LargeArray<std::uint32_t> large_;
  std::uint32_t* data_ = nullptr;
  std::size_t room_ = 0;
  std::size_t size_ = 0;
};

// The keys in order, smaller keys first, through a stack of nodes: a node
// of later rank than the stack's top lies below it. The nodes popped form the
// new node's left subtree, the last one popped its root, and the node left on
// top takes the new node as its right child, until a later key takes that
// place. The place of each node's links is fetched a little ahead; the
// stack's top is a node whose links were written not long ago. What stays on
// the stack under a node are its ancestors of smaller keys: with `heights`,
// their count goes there, by the node's place in key order.
template <typename Order, typename Links>
void LinkInKeyOrder(const Order& order, std::size_t count, const Links& links,
                    std::uint32_t* heights) {
  constexpr std::size_t kAhead = 16;
  NodeStack stack(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      __builtin_prefetch(&links[static_cast<std::uint32_t>(order[i + kAhead]) - 1], 1);
    }
    const auto node = static_cast<std::uint32_t>(order[i]);
    std::uint32_t left = 0;
    while (!stack.empty() && stack.back() > node) {
      left = stack.back();
      stack.pop_back();
    }
    links[node - 1] = left;
    if (heights != nullptr) heights[i] = static_cast<std::uint32_t>(stack.size());
    if (!stack.empty()) {
      std::uint64_t& above = links[stack.back() - 1];
      above = static_cast<std::uint32_t>(above) | static_cast<std::uint64_t>(node) << 32;
    }
    stack.push_back(node);
  }
}

// The same stack, larger keys first: what stays on it under a node are its
// ancestors of larger keys, whose count goes to `heights` by the node's
// place in key order.
void CountAncestorsOfLargerKeys(const std::uint64_t* order, std::size_t count,
                                std::uint32_t* heights) {
  NodeStack stack(count);
  for (std::size_t i = count; i-- > 0;) {
    const auto node = static_cast<std::uint32_t>(order[i]);
    while (!stack.empty() && stack.back() > node) stack.pop_back();
    heights[i] = static_cast<std::uint32_t>(stack.size());
    stack.push_back(node);
  }
}

}  // namespace

TreeShape::TreeShape(KeyTable::Drained keys, Workers* workers)
    : count_(keys.count), values_(std::move(keys.values)) {
  std::uint64_t* const values = values_.data();
  std::uint64_t* order = values;
  if (workers != nullptr && workers->size() > 1 && keys.room - count_ >= count_) {
    std::uint64_t* const second = values + count_;
    if (!SortByKeyShared(values, second, count_, *workers)) order = second;
    links_ = Pieces{order == values ? second : values, count_, nullptr};
  } else if (keys.room - count_ >= count_) {
    // The room holds the sort's second half: three passes of eleven bits,
    // each writing to at most 2048 places at a time, which the caches can
    // keep open.
    std::uint64_t* const second = values + count_;
    if (!SortByKey<11, 3>(values, second, count_)) order = second;
    links_ = Pieces{order == values ? second : values, count_, nullptr};
  } else {
    // The room lacks part of the second half: the rest comes from the spare
    // memory when it is large enough, else from memory of its own. Two
    // passes of sixteen bits bring the result back to where it started.
    const std::size_t taken = keys.room - count_;
    const std::size_t lacking = count_ - taken;
    if (keys.spare_room >= lacking) {
      spare_ = std::move(keys.spare);
    } else {
      spare_ = LargeArray<std::uint64_t>(lacking);
    }
    const Pieces second{values + count_, taken, spare_.data()};
    if (!SortByKey<16, 2>(values, second, count_)) {
      for (std::size_t i = 0; i < count_; ++i) values[i] = second[i];
    }
    links_ = second;
  }
  keys.spare.Reset();

  if (workers != nullptr && workers->size() > 1 && links_.second == nullptr) {
    // Two threads go through the keys in order at once, one from each end:
    // the first gives every node its children and counts its ancestors of
    // smaller keys, the second those of larger keys, each by place in key
    // order, written front to back. The nodes need not be gone through from
    // the root down: what a node's depth tells, its ancestors' count does.
    smaller_ = LargeArray<std::uint32_t>(count_);
    larger_ = LargeArray<std::uint32_t>(count_);
    workers->Run([&](unsigned part) {
      if (part == 0) LinkInKeyOrder(order, count_, links_.first, smaller_.data());
      if (part == 1) CountAncestorsOfLargerKeys(order, count_, larger_.data());
    });
    order_ = order;
    team_ = workers;
    return;
  }
  if (links_.second == nullptr) {
    LinkInKeyOrder(order, count_, links_.first, nullptr);
  } else {
    LinkInKeyOrder(order, count_, links_, nullptr);
  }
  // The keys in order are not needed again: their place holds the depths.
  depths_ = reinterpret_cast<unsigned char*>(order);
}

void TreeShape::GiveDepths() {
  known_depths_ = LargeArray<std::uint32_t>(count_);
  std::uint32_t* const depths = known_depths_.data();
  team_->Run([&](unsigned part) {
    const Share share = ShareOf(count_, part, team_->size());
    for (std::size_t i = share.first; i < share.end; ++i) {
      depths[static_cast<std::uint32_t>(order_[i]) - 1] = 1 + smaller_[i] + larger_[i];
    }
  });
}

}  // namespace dupsweep
