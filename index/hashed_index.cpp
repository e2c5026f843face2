// The hashed engine: keys told apart in a table, the tree written once when the pass ends.
#include "index/hashed_index.h"

#include <algorithm>
#include <utility>

#include "index/tree_shape.h"

namespace dupsweep {

void HashedIndex::AddRoot(std::uint32_t key, std::uint32_t line_no) {
  Add(key, line_no, 1);
}

DuplicateIndex::Found HashedIndex::Add(std::uint32_t key, std::uint32_t line_no,
                                       std::uint32_t new_node) {
  if (const std::uint32_t node = table_.FindOrAdd(key, new_node); node != 0) {
    // Node 65 is bit 0 of word 1. Accesses goes back as 0 because no depth is known before
    // WriteTree, which looks at this mark.
    repeated_[(node - 1) / 64] |= std::uint64_t{1} << ((node - 1) % 64);
    return {node, 0};
  }
  // Nodes 1, 65, 129 and so on each start a new word of 64 clear marks.
  if ((new_node - 1) % 64 == 0) repeated_.push_back(0);
  keys_.PushBack(key);
  // If node 4 is the first to differ, with LineNo 6, the loop stores 1, 2, 3 before the 6. Every
  // later node is then stored too, keeping positions in step with node numbers.
  if (line_no != new_node || line_nos_.size() != 0) {
    while (line_nos_.size() + 1 < new_node) {
      line_nos_.PushBack(static_cast<std::uint32_t>(line_nos_.size() + 1));
    }
    line_nos_.PushBack(line_no);
  }
  return {0, 0};
}

std::uint32_t HashedIndex::WriteTree() {
  // Drain empties the table, so no key can be added from here on.
  TreeShape shape(table_.Drain());
  Checkpoint();
  return shape.WriteNodes(
      [&](std::uint32_t node) { return StoredNode(keys_[node - 1], LineNo(node)); },
      [&](std::uint32_t node) { return Repeated(node); },
      [&](std::uint32_t first, std::uint32_t count, const StoredNode* nodes) {
        file_.WriteRun(first, count, nodes, file_.sites().node_write);
      },
      [&] { Checkpoint(); });
}

}  // namespace dupsweep
