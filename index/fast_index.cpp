#include "index/fast_index.h"

namespace dupsweep {

void FastIndex::WriteNode(std::uint32_t record, const IndexNode& node, int site) {
  const IndexNode::Bytes bytes = node.Encode();
  files_.Write(tree_, record, bytes.data(), site);
}

void FastIndex::InitIndex() {
  state_.RootCopy = IndexNode{};
  WriteNode(1, state_.RootCopy, sites_.init_write);
}

void FastIndex::InsertKey(std::uint32_t key, std::uint32_t line_no) {
  state_.FoundAt = 0;
  state_.Accesses = 0;
  const std::uint32_t new_node = state_.NodeCount + 1;
  std::uint32_t depth = 1;

  if (state_.RootCopy.LineNo == 0) {
    state_.RootCopy.Key = key;
    state_.RootCopy.LineNo = line_no;
    WriteNode(1, state_.RootCopy, sites_.parent_write);
    keys_.Find(key);
  } else {
    const OrderedKeys::Lookup lookup = keys_.Find(key);
    if (lookup.found) {
      state_.FoundAt = lookup.match.record;
      state_.Accesses = lookup.match.depth;
      return;
    }
    // One of the two neighbours is an ancestor of the other; the deeper one
    // has the free link on the new key's side.
    const bool under_smaller =
        !lookup.has_larger || (lookup.has_smaller && lookup.smaller.depth > lookup.larger.depth);
    const OrderedKeys::Entry parent = under_smaller ? lookup.smaller : lookup.larger;
    state_.Accesses = parent.depth;
    depth = parent.depth + 1;

    IndexNode::Bytes bytes;
    files_.Read(tree_, parent.record, bytes.data(), sites_.node_read);
    IndexNode node = IndexNode::Decode(bytes);
    (under_smaller ? node.Right : node.Left) = new_node;
    WriteNode(parent.record, node, sites_.parent_write);
  }

  ++state_.NodeCount;
  WriteNode(new_node, IndexNode{key, line_no, 0, 0}, sites_.node_write);
  keys_.InsertAtFound(key, {new_node, depth});
}

}  // namespace dupsweep
