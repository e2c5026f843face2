// The hashed engine: the literal descent's tree, built from a hash table of the keys.
#pragma once

#include <cstdint>
#include <vector>

#include "index/block_array.h"
#include "index/duplicate_index.h"
#include "index/key_table.h"

namespace dupsweep {

// The tree of the literal descent, built without descending it. During the
// pass a hash table tells a repeated key from a new one and gives its node
// number; each node's key and LineNo are kept in node order, and a node
// whose key is met again is marked. When the pass ends the tree's shape is
// worked out from the keys the table hands over (TreeShape), in the table's
// own memory, and with it each insertion's Accesses: a new key read its
// parent's depth in nodes, a repeat its own node's depth. The index file then
// gets every node once, front to back, many nodes to a write; until then it
// holds the empty root.
class HashedIndex final : public DuplicateIndex {
 public:
  HashedIndex(RecordFiles& files, int tree_file, const IndexSites& sites)
      : DuplicateIndex(files, tree_file, sites) {}

  void Expect(std::uint32_t records) override { table_.Reserve(records); }
  void Prefetch(std::uint32_t key) override { table_.Prefetch(key); }

 private:
  void AddRoot(std::uint32_t key, std::uint32_t line_no) override;
  Found Add(std::uint32_t key, std::uint32_t line_no, std::uint32_t new_node) override;
  std::uint32_t WriteTree() override;

  bool Repeated(std::uint32_t node) const {
    return (repeated_[(node - 1) / 64] >> ((node - 1) % 64)) & 1;
  }

  // A conversion gives each node the number of its new-log record, which is
  // the node's own number; a LineNo is kept only from the first one that is
  // not, so that the memory a pass touches is the table and the keys.
  std::uint32_t LineNo(std::uint32_t node) const {
    return node > line_nos_.size() ? node : line_nos_[node - 1];
  }

  KeyTable table_;
  BlockArray<std::uint32_t> keys_;       // by node number - 1
  BlockArray<std::uint32_t> line_nos_;   // by node number - 1, up to the last kept
  std::vector<std::uint64_t> repeated_;  // one bit per node: its key was met again
};

}  // namespace dupsweep
