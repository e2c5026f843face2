#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/key_table.h"
#include "index/large_array.h"

namespace dupsweep {

// The shape of the search tree that inserting distinct keys one after
// another builds, with no rebalancing, worked out at once: it is the
// Cartesian tree of the keys with the insertion rank as the heap order (a
// node's ancestors are exactly the keys inserted before it that no earlier
// key separates from it). So, with the keys sorted, one pass with a stack
// gives every node its two children. A node's children come after it, so
// going through the nodes in order gives each child its depth before it is
// reached.
class TreeShape {
 public:
  // Works on what the key table hands over: the keys with their node
  // numbers (node n the one inserted n-th; no two keys equal), in the
  // table's own memory, and in the spare memory it kept when that lacks
  // room.
  explicit TreeShape(KeyTable::Drained keys);

  std::size_t size() const { return count_; }
  // Children of node n, 0 for none.
  std::uint32_t Left(std::uint32_t node) const {
    return static_cast<std::uint32_t>(links_[node - 1]);
  }
  std::uint32_t Right(std::uint32_t node) const {
    return static_cast<std::uint32_t>(links_[node - 1] >> 32);
  }
  // Calls visit(node, left, right, depth) for every node from 1 on, in
  // order; the root has depth 1. Once only.
  template <typename Visit>
  void ForEachNode(Visit visit) {
    if (count_ > 0) SetDepth(1, 1);
    for (std::uint32_t node = 1; node <= count_; ++node) {
      // The children's depths are written all over: their places are fetched
      // a little ahead, the links that name them being read in order.
      if (node + kAhead <= count_) {
        const std::uint32_t left = Left(node + kAhead);
        const std::uint32_t right = Right(node + kAhead);
        __builtin_prefetch(depths_ + kDepthBytes * (left == 0 ? 0 : left - 1), 1);
        __builtin_prefetch(depths_ + kDepthBytes * (right == 0 ? 0 : right - 1), 1);
      }
      const std::uint32_t left = Left(node);
      const std::uint32_t right = Right(node);
      const std::uint32_t depth = Depth(node);
      if (left != 0) SetDepth(left, depth + 1);
      if (right != 0) SetDepth(right, depth + 1);
      visit(node, left, right, depth);
    }
  }

 private:
  // How far ahead of the node in hand the place it writes is fetched.
  static constexpr std::uint32_t kAhead = 16;
  // Depths take four bytes a node, so that more of them stay in the caches
  // while they are written all over.
  static constexpr std::size_t kDepthBytes = sizeof(std::uint32_t);
  std::uint32_t Depth(std::uint32_t node) const {
    std::uint32_t depth;
    std::memcpy(&depth, depths_ + kDepthBytes * (node - 1), kDepthBytes);
    return depth;
  }
  void SetDepth(std::uint32_t node, std::uint32_t depth) {
    std::memcpy(depths_ + kDepthBytes * (node - 1), &depth, kDepthBytes);
  }

  // Values in two runs of memory: the first `first_count` at `first`, the
  // rest at `second`.
  struct Pieces {
    std::uint64_t* first = nullptr;
    std::size_t first_count = 0;
    std::uint64_t* second = nullptr;
    std::uint64_t& operator[](std::size_t i) const {
      return i < first_count ? first[i] : second[i - first_count];
    }
  };

  std::size_t count_;
  LargeArray<std::uint64_t> values_;
  LargeArray<std::uint64_t> spare_;  // the second half's last part, when the room is short
  // By node number - 1: the left child (low half) and the right child.
  Pieces links_;
  // By node number - 1, set before the node is reached; in the place the
  // keys in order took.
  unsigned char* depths_ = nullptr;
};

}  // namespace dupsweep
