#include "index/literal_index.h"

namespace dupsweep {

void LiteralIndex::InitIndex() {
  file_.Init(state_);
}

void LiteralIndex::InsertKey(std::uint32_t key, std::uint32_t line_no) {
  state_.FoundAt = 0;
  state_.Accesses = 0;
  const std::uint32_t new_node = state_.NodeCount + 1;

  if (state_.RootCopy.LineNo == 0) {
    state_.RootCopy.Key = key;
    state_.RootCopy.LineNo = line_no;
    file_.Write(1, state_.RootCopy, file_.sites().parent_write);
  } else {
    std::uint32_t visited = 1;
    while (true) {
      IndexNode node = file_.Read(visited);
      ++state_.Accesses;
      if (key == node.Key) {
        state_.FoundAt = visited;
        break;
      }
      std::uint32_t& link = key < node.Key ? node.Left : node.Right;
      if (link != 0) {
        visited = link;
        continue;
      }
      link = new_node;
      file_.Write(visited, node, file_.sites().parent_write);
      break;
    }
  }

  if (state_.FoundAt == 0) {
    ++state_.NodeCount;
    file_.Write(new_node, IndexNode{key, line_no, 0, 0}, file_.sites().node_write);
  }
}

}  // namespace dupsweep
