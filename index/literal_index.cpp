// The literal descent: one node read per level from the root, the parent rewritten.
#include "index/literal_index.h"

namespace dupsweep {

void LiteralIndex::AddRoot(std::uint32_t key, std::uint32_t line_no) {
  // The root copy takes the key and is written as record 1; then the node
  // itself is appended as the next record, which is record 1 again.
  const IndexNode root{key, line_no, 0, 0};
  file_.Write(1, root, file_.sites().parent_write);
  file_.Write(1, root, file_.sites().node_write);
}

DuplicateIndex::Found LiteralIndex::Add(std::uint32_t key, std::uint32_t line_no,
                                        std::uint32_t new_node) {
  Found found;
  std::uint32_t visited = 1;
  while (true) {
    IndexNode node = file_.Read(visited);
    ++found.Accesses;
    if (key == node.Key) {
      found.FoundAt = visited;
      return found;
    }
    std::uint32_t& link = key < node.Key ? node.Left : node.Right;
    if (link == 0) {
      link = new_node;
      file_.Write(visited, node, file_.sites().parent_write);
      break;
    }
    visited = link;
  }
  file_.Write(new_node, IndexNode{key, line_no, 0, 0}, file_.sites().node_write);
  return found;
}

}  // namespace dupsweep
