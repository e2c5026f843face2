#pragma once

#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "index/index_file.h"
#include "index/index_sites.h"

namespace dupsweep {

// The tree walked as it lies on disk: every insertion descends from record 1,
// reading one node per level through the record-file layer, rewrites the
// parent of a new key and appends the new node. Memory use does not depend on
// the number of keys. It is the reference the faster engine is held against.
class LiteralIndex final : public DuplicateIndex {
 public:
  LiteralIndex(RecordFiles& files, int tree_file, IndexState& state, IndexSites sites)
      : file_(files, tree_file, sites), state_(state) {}

  void InitIndex() override;
  void InsertKey(std::uint32_t key, std::uint32_t line_no) override;

 private:
  IndexFile file_;
  IndexState& state_;
};

}  // namespace dupsweep
