// The shape of the unbalanced search tree of the keys, worked out at once from them sorted.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "index/index_node.h"
#include "index/key_table.h"
#include "index/large_array.h"
#include "index/workers.h"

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
  // room. With `workers`, when the room holds the sort's second half, the
  // sort is shared out among them and two of them link the nodes and count
  // their ancestors at once; all of them then work out the worst insertion
  // in WriteNodes, with no depth by node.
  explicit TreeShape(KeyTable::Drained keys, Workers* workers = nullptr);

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
    if (team_ != nullptr) {
      GiveDepths();
      for (std::uint32_t node = 1; node <= count_; ++node) {
        visit(node, Left(node), Right(node), known_depths_[node - 1]);
      }
      return;
    }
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

  // Hands the index file's nodes over in node order (stored(node): the node
  // with its key and LineNo), in runs of at most kNodesPerWrite, to
  // write(first node, count, nodes); returns the largest Accesses of any
  // insertion (repeated(node): whether the node's key came again). Calls
  // checkpoint() before each run. Once only.
  // With a team, repeated is called by its threads at once.
  template <typename Stored, typename Repeated, typename Write, typename Checkpoint>
  std::uint32_t WriteNodes(Stored stored, Repeated repeated, const Write& write,
                           const Checkpoint& checkpoint) {
    const auto count = static_cast<std::uint32_t>(count_);
    std::vector<StoredNode> nodes(std::min<std::size_t>(count, kNodesPerWrite));
    std::uint32_t first = 1;  // the node in nodes[0]
    const auto put = [&](std::uint32_t node, std::uint32_t left, std::uint32_t right) {
      StoredNode& place = nodes[node - first];
      place = stored(node);
      place.SetLinks(left, right);
      if (node - first + 1 == nodes.size() || node == count) {
        checkpoint();
        write(first, node - first + 1, nodes.data());
        first = node + 1;
      }
    };
    if (team_ != nullptr) {
      const std::uint32_t worst = WorstOfTeam(repeated);
      for (std::uint32_t node = 1; node <= count; ++node) put(node, Left(node), Right(node));
      return worst;
    }
    std::uint32_t worst = 0;
    ForEachNode(
        [&](std::uint32_t node, std::uint32_t left, std::uint32_t right, std::uint32_t depth) {
          // The first key read nothing; every other new key its parent's depth.
          worst = std::max(worst, depth - (repeated(node) ? 0 : 1));
          put(node, left, right);
        });
    return worst;
  }

 private:
  // Nodes gathered for one write of the index file: 1 MiB.
  static constexpr std::size_t kNodesPerWrite = 65536;
  // How far ahead of the node in hand the place it writes is fetched.
  static constexpr std::uint32_t kAhead = 16;
  // Depths take four bytes a node, so that more of them stay in the caches
  // while they are written all over.
  static constexpr std::size_t kDepthBytes = sizeof(std::uint32_t);
  // With a team: the largest Accesses of any insertion, worked out by the
  // team from the ancestors each node has on either side (its depth less
  // one) with no depth by node: the first key read nothing, every other new
  // key its parent's depth, and a repeat one more.
  template <typename Repeated>
  std::uint32_t WorstOfTeam(const Repeated& repeated) {
    std::vector<std::uint32_t> worst(team_->size(), 0);
    team_->Run([&](unsigned part) {
      const Share share = ShareOf(count_, part, team_->size());
      std::uint32_t mine = 0;
      for (std::size_t i = share.first; i < share.end; ++i) {
        const bool again = repeated(static_cast<std::uint32_t>(order_[i]));
        mine = std::max(mine, smaller_[i] + larger_[i] + (again ? 1 : 0));
      }
      worst[part] = mine;
    });
    smaller_.Reset();
    larger_.Reset();
    return *std::max_element(worst.begin(), worst.end());
  }
  // With a team: each node's depth, one more than all its ancestors, handed
  // to it by the team (for ForEachNode).
  void GiveDepths();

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
  // With a team: the keys in order, and by place in key order the number of
  // each node's ancestors of smaller keys and of larger keys; by node number
  // - 1, each node's depth, when ForEachNode asks for it.
  Workers* team_ = nullptr;
  const std::uint64_t* order_ = nullptr;
  LargeArray<std::uint32_t> smaller_;
  LargeArray<std::uint32_t> larger_;
  LargeArray<std::uint32_t> known_depths_;
};

}  // namespace dupsweep
