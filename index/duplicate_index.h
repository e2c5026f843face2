// The duplicate index over the index file: its engines, its insertions and its totals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "files/record_files.h"
#include "index/index_file.h"

namespace dupsweep {

// How the duplicate index finds its way. Both leave the same index file and
// the same results; only their speed and memory differ.
enum class IndexEngine {
  // Keys hashed during the pass; the tree's links and depths worked out when
  // the pass ends, and the file written once, in node order.
  kHashed,
  // The tree walked as it lies on disk, one node read per level.
  kLiteral,
};
inline constexpr IndexEngine kDefaultIndexEngine = IndexEngine::kHashed;

// What a whole pass leaves behind.
struct IndexTotals {
  std::uint32_t NodeCount = 0;  // nodes in the index file: one per distinct key
  std::uint32_t WorstCase = 0;  // the largest Accesses of any one insertion
};

// The duplicate index over one index file: a binary search tree of keys,
// grown by insertion, never rebalanced. Node n is record n of the file, the
// root record 1; every node holds the key, the LineNo it came with and its
// two children. An insertion costs Accesses node reads: the depth of its
// parent for a new key (none for the first), the depth of its node for a key
// already there.
class DuplicateIndex {
 public:
  // Creates the index file afresh and reads its record 1, as the pass does
  // before it opens its other outputs.
  static std::unique_ptr<DuplicateIndex> Open(IndexEngine engine, RecordFiles& files,
                                              std::string_view name, const IndexSites& sites);
  virtual ~DuplicateIndex() = default;
  DuplicateIndex(const DuplicateIndex&) = delete;
  DuplicateIndex& operator=(const DuplicateIndex&) = delete;

  // Gives the file an empty tree: record 1 of sixteen zero bytes.
  void InitIndex();
  // FoundAt: 0 when the key is new (its node is then the next record), else
  // the record number of the key's node.
  std::uint32_t InsertKey(std::uint32_t key, std::uint32_t line_no);
  // A hint, before the first key: the pass brings at most `records` keys.
  virtual void Expect(std::uint32_t records) { static_cast<void>(records); }
  // A hint: `key` will be inserted soon. The engine may fetch what its
  // lookup needs meanwhile.
  virtual void Prefetch(std::uint32_t key) { static_cast<void>(key); }
  // Writes what the file still lacks and closes it.
  IndexTotals Close();
  // Called between the long steps of Close: once the tree's shape is worked
  // out and before each write of the index file. It may throw, to stop the
  // run there.
  void SetCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }
  // Writes `count` nodes from `first` on that were worked out elsewhere (by
  // the sliced engine, for an index too large for memory), in place of any
  // key inserted here.
  void WriteNodes(std::uint32_t first, std::uint32_t count, const StoredNode* nodes) {
    file_.WriteRun(first, count, nodes, file_.sites().node_write);
  }

  std::uint32_t NodeCount() const { return node_count_; }

 protected:
  DuplicateIndex(RecordFiles& files, int tree_file, const IndexSites& sites)
      : file_(files, tree_file, sites) {}

  // The first key of the tree; it becomes the root, record 1.
  virtual void AddRoot(std::uint32_t key, std::uint32_t line_no) = 0;
  struct Found {
    std::uint32_t FoundAt = 0;
    std::uint32_t Accesses = 0;  // when the engine knows it now; else 0
  };
  // A key for a tree that has a root; a new key becomes node `new_node`.
  virtual Found Add(std::uint32_t key, std::uint32_t line_no, std::uint32_t new_node) = 0;
  // Writes every node the file lacks; returns the largest Accesses that the
  // engine could not tell during the pass.
  virtual std::uint32_t WriteTree() = 0;
  void Checkpoint() const {
    if (checkpoint_) checkpoint_();
  }

  IndexFile file_;

 private:
  std::uint32_t node_count_ = 0;
  std::uint32_t worst_case_ = 0;
  std::function<void()> checkpoint_;
};

}  // namespace dupsweep
