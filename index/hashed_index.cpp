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
  KeyTable::Drained drained = table_.Drain();
  const TreeShape shape(std::move(drained.values), drained.count, drained.room);
  std::uint32_t worst = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const std::uint32_t node = shape.NodeInOrder(i);
    // The first key read nothing; every other new key its parent's depth.
    worst = std::max(worst, shape.DepthInOrder(i) - (Repeated(node) ? 0 : 1));
  }
  const auto count = static_cast<std::uint32_t>(shape.size());
  std::vector<StoredNode> nodes(std::min<std::size_t>(count, kNodesPerWrite));
  for (std::uint32_t first = 1; first <= count; first += kNodesPerWrite) {
    const auto run =
        static_cast<std::uint32_t>(std::min<std::size_t>(count - first + 1, kNodesPerWrite));
    for (std::uint32_t j = 0; j < run; ++j) {
      const std::uint32_t node = first + j;
      nodes[j] = StoredNode(keys_[node - 1], LineNo(node));
      nodes[j].SetLinks(shape.Left(node), shape.Right(node));
    }
    file_.WriteRun(first, run, nodes.data(), file_.sites().node_write);
  }
  return worst;
}

}  // namespace dupsweep
