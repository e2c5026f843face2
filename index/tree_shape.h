#pragma once

#include <cstddef>
#include <cstdint>

#include "index/block_array.h"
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
  // keys[n - 1] is the key of node n, inserted n-th; no two are equal.
  explicit TreeShape(const BlockArray<std::uint32_t>& keys);

  std::size_t size() const { return count_; }
  // Children of node n, 0 for none.
  std::uint32_t Left(std::uint32_t node) const {
    return static_cast<std::uint32_t>(links_[node - 1]);
  }
  std::uint32_t Right(std::uint32_t node) const {
    return static_cast<std::uint32_t>(links_[node - 1] >> 32);
  }
  // The i-th node in key order, and its depth (the root has depth 1).
  std::uint32_t NodeInOrder(std::size_t i) const {
    return static_cast<std::uint32_t>(in_order_[i]);
  }
  std::uint32_t DepthInOrder(std::size_t i) const {
    return static_cast<std::uint32_t>(in_order_[i] >> 32);
  }

 private:
  std::size_t count_;
  // Node numbers in key order, each with its depth in the high half; twice
  // as long as needed, the second half being the sort's scratch space.
  LargeArray<std::uint64_t> in_order_;
  // By node number - 1: the left child (low half) and the right child.
  LargeArray<std::uint64_t> links_;
};

}  // namespace dupsweep
