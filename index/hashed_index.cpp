#include "index/hashed_index.h"

#include <algorithm>

#include "index/tree_shape.h"

namespace dupsweep {

void HashedIndex::AddRoot(std::uint32_t key, std::uint32_t line_no) {
  Add(key, line_no, 1);
}

DuplicateIndex::Found HashedIndex::Add(std::uint32_t key, std::uint32_t line_no,
                                       std::uint32_t new_node) {
  if (const std::uint32_t node = table_.FindOrAdd(key, new_node); node != 0) {
    repeated_[(node - 1) / 64] |= std::uint64_t{1} << ((node - 1) % 64);
    return {node, 0};
  }
  keys_.PushBack(key);
  line_nos_.PushBack(line_no);
  if ((new_node - 1) % 64 == 0) repeated_.push_back(0);
  return {0, 0};
}

std::uint32_t HashedIndex::WriteTree() {
  table_.Release();
  const TreeShape shape(keys_);
  std::uint32_t worst = 0;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const std::uint32_t node = shape.NodeInOrder(i);
    // The first key read nothing; every other new key its parent's depth.
    worst = std::max(worst, shape.DepthInOrder(i) - (Repeated(node) ? 0 : 1));
  }
  for (std::uint32_t node = 1; node <= shape.size(); ++node) {
    file_.Write(
        node, IndexNode{keys_[node - 1], line_nos_[node - 1], shape.Left(node), shape.Right(node)},
        file_.sites().node_write);
  }
  return worst;
}

}  // namespace dupsweep
