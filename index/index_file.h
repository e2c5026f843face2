// The index file as the engines use it: nodes by record number, each call at its site.
#pragma once

#include <cstdint>

#include "files/record_files.h"
#include "index/index_node.h"

namespace dupsweep {

// The places that read or write the index file; a failure there is
// reported with one of these numbers.
struct IndexSites {
  Site open;
  Site root_read;
  Site init_write;
  Site node_read;
  Site parent_write;
  Site node_write;
  Site close;
};

// The index file as the engines use it: nodes read and written by record
// number through the record-file layer, each call reported against its site.
class IndexFile {
 public:
  IndexFile(RecordFiles& files, int tree_file, const IndexSites& sites)
      : files_(files), tree_(tree_file), sites_(sites) {}

  IndexNode Read(std::uint32_t record) {
    IndexNode::Bytes bytes;
    files_.Read(tree_, record, bytes.data(), sites_.node_read);
    return IndexNode::Decode(bytes);
  }
  void Write(std::uint32_t record, const IndexNode& node, Site site) {
    const IndexNode::Bytes bytes = node.Encode();
    files_.Write(tree_, record, bytes.data(), site);
  }
  // Nodes `first` to `first + count - 1`, as they lie in `nodes`.
  void WriteRun(std::uint32_t first, std::uint32_t count, const StoredNode* nodes, Site site) {
    files_.WriteRun(tree_, first, count, nodes, site);
  }
  void Close() { files_.Close(tree_, sites_.close); }
  const IndexSites& sites() const { return sites_; }

 private:
  RecordFiles& files_;
  int tree_;
  IndexSites sites_;
};

}  // namespace dupsweep
