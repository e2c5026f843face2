#pragma once

#include <cstddef>
#include <cstdint>

#include "index/large_array.h"

namespace dupsweep {

// The shape of the search tree that inserting distinct keys one after
// another builds, with no rebalancing, worked out at once: it is the
// Cartesian tree of the keys with the insertion rank as the heap order (a
// node's ancestors are exactly the keys inserted before it that no earlier
// key separates from it). So, with the keys sorted, one pass with a stack
// gives every node its two children, and a node's ancestors on its smaller
// side are what that stack holds when the node is pushed; a second pass from
// the other end counts those on its larger side.
class TreeShape {
 public:
  // `values` holds `room` values. The first `count` are key << 32 | n for
  // each node n from 1 to `count`, the node inserted n-th, in any order; no
  // two keys are equal. The shape keeps its results there, and in the rest
  // of the room when it is at least as large again, else in memory of its
  // own.
  TreeShape(LargeArray<std::uint64_t> values, std::size_t count, std::size_t room);

  std::size_t size() const { return count_; }
  // Children of node n, 0 for none.
  std::uint32_t Left(std::uint32_t node) const {
    return static_cast<std::uint32_t>(links_[node - 1]);
  }
  std::uint32_t Right(std::uint32_t node) const {
    return static_cast<std::uint32_t>(links_[node - 1] >> 32);
  }
  // The i-th node in key order, and its depth (the root has depth 1).
  std::uint32_t NodeInOrder(std::size_t i) const { return static_cast<std::uint32_t>(order_[i]); }
  std::uint32_t DepthInOrder(std::size_t i) const {
    return static_cast<std::uint32_t>(order_[i] >> 32);
  }

 private:
  std::size_t count_;
  LargeArray<std::uint64_t> values_;
  LargeArray<std::uint64_t> own_;  // the second half, when the room is short
  // Node numbers in key order, each with its depth in the high half.
  const std::uint64_t* order_ = nullptr;
  // By node number - 1: the left child (low half) and the right child.
  const std::uint64_t* links_ = nullptr;
};

}  // namespace dupsweep
