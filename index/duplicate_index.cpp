// Opening the index file for an engine, and the insertions and totals the engines share.
#include "index/duplicate_index.h"

#include <algorithm>

#include "index/hashed_index.h"
#include "index/literal_index.h"

namespace dupsweep {

std::unique_ptr<DuplicateIndex> DuplicateIndex::Open(IndexEngine engine, RecordFiles& files,
                                                     std::string_view name,
                                                     const IndexSites& sites) {
  // The descent reads and rewrites single records all over the file; the
  // hashed engine writes it front to back once.
  const RecordFiles::Access access = engine == IndexEngine::kLiteral
                                         ? RecordFiles::Access::kPerRecord
                                         : RecordFiles::Access::kStreamed;
  const int tree = files.Create(name, IndexNode::kLength, sites.open, access);
  IndexNode::Bytes root;
  files.Read(tree, 1, root.data(), sites.root_read);
  if (engine == IndexEngine::kLiteral) return std::make_unique<LiteralIndex>(files, tree, sites);
  return std::make_unique<HashedIndex>(files, tree, sites);
}

void DuplicateIndex::InitIndex() {
  file_.Write(1, IndexNode{}, file_.sites().init_write);
}

std::uint32_t DuplicateIndex::InsertKey(std::uint32_t key, std::uint32_t line_no) {
  if (node_count_ == 0) {
    AddRoot(key, line_no);
    node_count_ = 1;
    return 0;
  }
  const Found found = Add(key, line_no, node_count_ + 1);
  if (found.FoundAt == 0) ++node_count_;
  worst_case_ = std::max(worst_case_, found.Accesses);
  return found.FoundAt;
}

IndexTotals DuplicateIndex::Close() {
  worst_case_ = std::max(worst_case_, WriteTree());
  file_.Close();
  return {node_count_, worst_case_};
}

}  // namespace dupsweep
