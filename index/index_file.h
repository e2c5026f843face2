#pragma once

#include <cstdint>

#include "files/record_files.h"
#include "index/index_node.h"
#include "index/index_sites.h"

namespace dupsweep {

// The index file as the engines use it: nodes read and written by record
// number through the record-file layer, each call reported against its site.
class IndexFile {
 public:
  IndexFile(RecordFiles& files, int tree_file, IndexSites sites)
      : files_(files), tree_(tree_file), sites_(sites) {}

  IndexNode Read(std::uint32_t record) {
    IndexNode::Bytes bytes;
    files_.Read(tree_, record, bytes.data(), sites_.node_read);
    return IndexNode::Decode(bytes);
  }
  void Write(std::uint32_t record, const IndexNode& node, int site) {
    const IndexNode::Bytes bytes = node.Encode();
    files_.Write(tree_, record, bytes.data(), site);
  }
  // Clears the root copy and writes it as record 1: the empty tree.
  void Init(IndexState& state) {
    state.RootCopy = IndexNode{};
    Write(1, state.RootCopy, sites_.init_write);
  }
  const IndexSites& sites() const { return sites_; }

 private:
  RecordFiles& files_;
  int tree_;
  IndexSites sites_;
};

}  // namespace dupsweep
