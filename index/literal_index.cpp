#include "index/literal_index.h"

namespace dupsweep {

IndexNode LiteralIndex::ReadNode(std::uint32_t record) {
  IndexNode::Bytes bytes;
  files_.Read(tree_, record, bytes.data(), sites_.node_read);
  return IndexNode::Decode(bytes);
}

void LiteralIndex::WriteNode(std::uint32_t record, const IndexNode& node, int site) {
  const IndexNode::Bytes bytes = node.Encode();
  files_.Write(tree_, record, bytes.data(), site);
}

void LiteralIndex::InitIndex() {
  state_.RootCopy = IndexNode{};
  WriteNode(1, state_.RootCopy, sites_.init_write);
}

void LiteralIndex::InsertKey(std::uint32_t key, std::uint32_t line_no) {
  state_.FoundAt = 0;
  state_.Accesses = 0;
  const std::uint32_t new_node = state_.NodeCount + 1;

  if (state_.RootCopy.LineNo == 0) {
    state_.RootCopy.Key = key;
    state_.RootCopy.LineNo = line_no;
    WriteNode(1, state_.RootCopy, sites_.parent_write);
  } else {
    std::uint32_t visited = 1;
    while (true) {
      IndexNode node = ReadNode(visited);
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
      WriteNode(visited, node, sites_.parent_write);
      break;
    }
  }

  if (state_.FoundAt == 0) {
    ++state_.NodeCount;
    WriteNode(new_node, IndexNode{key, line_no, 0, 0}, sites_.node_write);
  }
}

}  // namespace dupsweep
