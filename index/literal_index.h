// The literal descent, the reference engine: the tree walked as it lies on disk.
#pragma once

#include "index/duplicate_index.h"

namespace dupsweep {

// The tree walked as it lies on disk: every insertion descends from record 1,
// reading one node per level through the record-file layer, rewrites the
// parent of a new key and appends the new node. Memory use does not depend on
// the number of keys. It is the reference the hashed engine is held against.
class LiteralIndex final : public DuplicateIndex {
 public:
  LiteralIndex(RecordFiles& files, int tree_file, const IndexSites& sites)
      : DuplicateIndex(files, tree_file, sites) {}

 private:
  void AddRoot(std::uint32_t key, std::uint32_t line_no) override;
  Found Add(std::uint32_t key, std::uint32_t line_no, std::uint32_t new_node) override;
  std::uint32_t WriteTree() override { return 0; }
};

}  // namespace dupsweep
