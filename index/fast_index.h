#pragma once

#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "index/index_file.h"
#include "index/index_sites.h"
#include "index/ordered_keys.h"

namespace dupsweep {

// The same tree as the literal descent, found without descending it. In a
// search tree grown by insertions a new key's parent is the deeper of its
// nearest smaller and nearest larger keys, so an ordered set of the keys,
// each with its node's record number and depth, tells every result at once:
// a found key costs the depth of its node in reads, a new key the depth of
// its parent. The set also keeps each node's LineNo and first child, so the
// parent's record is rebuilt rather than read back. The index file receives
// exactly the writes of the literal descent (parent link, then the appended
// node) and nothing else; it should be opened resident, since the parents
// are rewritten all over it.
class FastIndex final : public DuplicateIndex {
 public:
  FastIndex(RecordFiles& files, int tree_file, IndexState& state, IndexSites sites)
      : file_(files, tree_file, sites), state_(state) {}

  void InitIndex() override;
  void InsertKey(std::uint32_t key, std::uint32_t line_no) override;

 private:
  IndexFile file_;
  IndexState& state_;
  OrderedKeys keys_;
};

}  // namespace dupsweep
