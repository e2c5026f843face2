#include "index/fast_index.h"

namespace dupsweep {

void FastIndex::InitIndex() {
  file_.Init(state_);
}

void FastIndex::InsertKey(std::uint32_t key, std::uint32_t line_no) {
  state_.FoundAt = 0;
  state_.Accesses = 0;
  const std::uint32_t new_node = state_.NodeCount + 1;
  const OrderedKeys::Lookup lookup = keys_.Find(key);

  if (state_.RootCopy.LineNo == 0) {
    keys_.InsertAtFound(key, {new_node, 1, line_no, 0});
    state_.RootCopy.Key = key;
    state_.RootCopy.LineNo = line_no;
    file_.Write(1, state_.RootCopy, file_.sites().parent_write);
  } else {
    if (lookup.match != nullptr) {
      state_.FoundAt = lookup.match->record;
      state_.Accesses = lookup.match->depth;
      return;
    }
    // One of the two neighbours is an ancestor of the other; the deeper one
    // has the free link on the new key's side, and its other link, if set,
    // holds the first child it was given.
    const bool under_smaller =
        lookup.larger == nullptr ||
        (lookup.smaller != nullptr && lookup.smaller->depth > lookup.larger->depth);
    OrderedKeys::Entry& parent = under_smaller ? *lookup.smaller : *lookup.larger;
    IndexNode node{under_smaller ? lookup.smaller_key : lookup.larger_key, parent.line_no, 0, 0};
    (under_smaller ? node.Left : node.Right) = parent.child;
    (under_smaller ? node.Right : node.Left) = new_node;
    parent.child = new_node;
    const std::uint32_t parent_record = parent.record;
    state_.Accesses = parent.depth;
    // The set first: the parent's entry may move when the leaf splits.
    keys_.InsertAtFound(key, {new_node, parent.depth + 1, line_no, 0});
    file_.Write(parent_record, node, file_.sites().parent_write);
  }

  ++state_.NodeCount;
  file_.Write(new_node, IndexNode{key, line_no, 0, 0}, file_.sites().node_write);
}

}  // namespace dupsweep
