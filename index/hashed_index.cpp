#include "index/hashed_index.h"

#include <algorithm>
#include <utility>

#include "index/tree_shape.h"

namespace dupsweep {
namespace {

// Nodes gathered for one write of the index file: 1 MiB.
constexpr std::size_t kNodesPerWrite = 65536;

}  // namespace

void HashedIndex::AddRoot(std::uint32_t key, std::uint32_t line_no) {
  Add(key, line_no, 1);
}

DuplicateIndex::Found HashedIndex::Add(std::uint32_t key, std::uint32_t line_no,
                                       std::uint32_t new_node) {
  if (const std::uint32_t node = table_.FindOrAdd(key, new_node); node != 0) {
    repeated_[(node - 1) / 64] |= std::uint64_t{1} << ((node - 1) % 64);
    return {node, 0};
  }
  if ((new_node - 1) % 64 == 0) repeated_.push_back(0);
  keys_.PushBack(key);
  if (line_no != new_node || line_nos_.size() != 0) {
    while (line_nos_.size() + 1 < new_node) {
      line_nos_.PushBack(static_cast<std::uint32_t>(line_nos_.size() + 1));
    }
    line_nos_.PushBack(line_no);
  }
  return {0, 0};
}

std::uint32_t HashedIndex::WriteTree() {
  TreeShape shape(table_.Drain());
  Checkpoint();
  const auto count = static_cast<std::uint32_t>(shape.size());
  std::vector<StoredNode> nodes(std::min<std::size_t>(count, kNodesPerWrite));
  std::uint32_t worst = 0;
  std::uint32_t first = 1;  // the node in nodes[0]
  shape.ForEachNode(
      [&](std::uint32_t node, std::uint32_t left, std::uint32_t right, std::uint32_t depth) {
        // The first key read nothing; every other new key its parent's depth.
        worst = std::max(worst, depth - (Repeated(node) ? 0 : 1));
        StoredNode& stored = nodes[node - first];
        stored = StoredNode(keys_[node - 1], LineNo(node));
        stored.SetLinks(left, right);
        if (node - first + 1 == nodes.size() || node == count) {
          Checkpoint();
          file_.WriteRun(first, node - first + 1, nodes.data(), file_.sites().node_write);
          first = node + 1;
        }
      });
  return worst;
}

}  // namespace dupsweep
