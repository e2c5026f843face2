// The duplicate index of a log whose keys do not fit in memory, worked out in slices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "files/scratch_files.h"
#include "index/index_node.h"
#include "index/spill.h"
#include "index/workers.h"

namespace dupsweep {

// The duplicate index of a log whose keys do not fit in memory: the same
// decisions and the same index file as the literal descent, worked out in
// slices through temporary files, within a memory budget.
//
// 1. While the log is read, each record's key and number go to the slice of
//    its key range (Add).
// 2. Slice after slice, in key order, the pairs are sorted in memory; the
//    first record of every key is marked in a bitmap by record number, and
//    the distinct keys go on, in key order, to one more file (Decide). A
//    slice too large for memory is split again by key range first.
// 3. The tree: inserting the keys in node order without rebalancing builds
//    the Cartesian tree of the keys with the node number as heap order, and
//    a key's node number is the count of first records up to its own, so
//    the first records order the nodes as their numbers do. While Decide
//    hands the distinct keys on in key order, a stack of the nodes whose
//    right side is still open builds that tree: a node leaves the stack
//    with both children known, and the height of its subtree and the depth
//    of the deepest repeat in it (the worst case is the tree's height less
//    one, or the deepest repeat's depth). Each node that leaves goes, by
//    its first record, to a piece of the index file, children by their
//    first records too. The stack spills to a file when it outgrows its
//    share of the budget.
// 4. The log is read again and routed by the bitmap (IsFirst).
// 5. The pieces, in record order and so in node order, are read back; the
//    first records become node numbers (the count of set bits up to them)
//    and each piece is put together in memory, split again by node number
//    when it is too large, and written to the index file front to back
//    (WriteTree, or StartTree, ContinueTree and FinishTree so that the
//    second reading of the log goes on meanwhile).
//
// Every file is written front to back and read front to back, or back to
// front a block at a time; none is written at scattered places. Memory: the
// budget, which must pay for the bitmap too: one bit per record and a count
// for every 32 of them.
//
// With a team of threads, in step 1 the team works out the keys of a block
// of records and sorts them by slice while the calling thread writes the
// block before to the slices (AddBlock); step 2 sorts and decides as many
// slices at once as the team has threads, each in its own share of the
// budget; and in step 5 the team numbers and puts each piece of the index
// file together. The calling thread alone reads and writes the temporary
// files and looks for a stop, so its calls come in an order that no
// thread's timing changes, and the decisions are the same.
class SlicedIndex {
 public:
  // Whether the hashed engine's memory for `records` keys fits the budget
  // (0: no budget): it needs at most 48 bytes a distinct key.
  static bool HashedIndexFits(std::uint64_t budget, std::uint32_t records) {
    return budget == 0 || std::uint64_t{records} * 48 <= budget;
  }
  // What is left of the budget for the slices once the bitmap of `records`
  // records is paid for (12 bytes for 64 records); never less than a few
  // kilobytes.
  static std::size_t WorkingBudget(std::uint64_t budget, std::uint32_t records);

  // `workers` (none: one thread) share the work of Decide.
  SlicedIndex(ScratchFiles& scratch, std::size_t budget_bytes, std::uint32_t records,
              Workers* workers = nullptr);
  ~SlicedIndex();
  SlicedIndex(const SlicedIndex&) = delete;
  SlicedIndex& operator=(const SlicedIndex&) = delete;

  // The key of the next record, record 1 first; at most `records` of them.
  void Add(std::uint32_t key);
  // The same for each of `count` records `stride` bytes apart, their keys
  // worked out by `key_of`. With a team, the team works the keys out and
  // sorts them by slice while the calling thread goes on; the records must
  // stay where they are until the next AddBlock or Decide, which put them
  // in the slices' files, or else (a failure or a stop) until the index is
  // gone: its destructor waits for the team.
  using KeyOf = std::uint32_t (*)(const char* record);
  void AddBlock(const char* records, std::size_t stride, std::uint32_t count, KeyOf key_of);
  // After the last key.
  void Decide();
  // Whether the record is the first of its key; after Decide.
  bool IsFirst(std::uint32_t record) const {
    return (marks_[record / kMarked] >> (record % kMarked)) & 1;
  }
  std::uint32_t NodeCount() const { return node_count_; }
  // After Decide: hands the index file's nodes over in node order, node 1
  // first, in runs (first node, count, the nodes as the file holds them;
  // LineNo is the node's number, as a conversion gives it), and returns the
  // largest Accesses of any insertion.
  using WriteRun = std::function<void(std::uint32_t, std::uint32_t, const StoredNode*)>;
  std::uint32_t WriteTree(const WriteRun& write) {
    StartTree(write);
    return FinishTree();
  }
  // The same a piece at a time, so that the caller can do other work in
  // between (the second reading of the log) while the team numbers and puts
  // together the piece read last: StartTree, ContinueTree as often as
  // wanted, FinishTree. Every piece is read, and written through `write`,
  // by the calling thread, in the same order whatever the timing.
  void StartTree(WriteRun write);
  // Hands on the pieces up to the share done / of of them.
  void ContinueTree(std::uint64_t done, std::uint64_t of);
  // Hands on the rest; returns the largest Accesses of any insertion.
  std::uint32_t FinishTree();

  // Called between the long steps of Decide and WriteTree (a slice, a piece
  // of the index file, many keys of the tree). It may throw, to stop there.
  void SetCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

  // What the run went through, for tests.
  struct Stats {
    std::uint64_t slices = 0;         // pieces of key range sorted in memory
    std::uint64_t node_pieces = 0;    // pieces of the index file put together in memory
    std::uint64_t stack_spills = 0;   // times a stack's bottom went to a file
    std::uint64_t shared_slices = 0;  // slices decided by a team, with others at once
    std::uint64_t shared_pieces = 0;  // pieces of the index file put together by a team
    std::uint64_t shared_blocks = 0;  // blocks of keys sorted by slice by a team
  };
  const Stats& stats() const { return stats_; }

 private:
  struct Distinct {
    std::uint32_t key;
    std::uint32_t record;    // the key's first
    std::uint32_t repeated;  // 1 when the key came again
  };
  // A node of the index file: while the tree is built, `node`, `left` and
  // `right` are first records (0: none); once numbered, node numbers.
  struct Node {
    std::uint32_t node, key, left, right;
  };
  // A node on the tree's stack, its right side still open: its left child
  // (a first record), the height of the left subtree and the depth in it of
  // its deepest repeat, counted from the child (0: none).
  struct Open {
    std::uint32_t record, key, left, left_height, left_repeat, repeated;
  };
  // How many node numbers are looked up together, their bitmap words
  // fetched ahead.
  static constexpr std::size_t kRankBatch = 256;

  // A slice read into memory, to be sorted and decided by one thread.
  struct Slot {
    std::vector<std::uint64_t> pairs, scratch;
    std::vector<Distinct> distinct;
    std::size_t count = 0;
    std::size_t distinct_count = 0;
  };

  void Slice(Spill<std::uint64_t> pairs, std::uint64_t low, std::uint64_t high);
  // Decides the slices read so far, and those the team is deciding, and
  // passes their distinct keys on in key order.
  void DecideSlots();
  // A bank of slots is full: with a team, the team starts on it, and the
  // bank it decided before goes on to the tree meanwhile.
  void BankFilled();
  void StartSlots(std::size_t bank, std::size_t filled);
  void WaitForSlots();
  void AscendSlots(std::size_t bank, std::size_t filled);
  std::size_t Threads() const { return workers_ != nullptr ? workers_->size() : 1; }
  std::size_t Banks() const { return workers_ != nullptr ? 2 : 1; }
  void DecideSlot(Slot& slot, bool shared);
  void FreeSlots();
  void MarkFirst(std::uint32_t record, bool shared);
  // The next distinct key, in key order, to the tree; then, after the last,
  // the nodes still open.
  void Ascend(const Distinct& distinct);
  void CloseTree();
  // A piece of the index file that the team puts together while the
  // calling thread goes on: its nodes as read, and as they go to the file.
  struct Placing {
    std::vector<Node> nodes;
    std::vector<StoredNode> placed;
    std::uint64_t low = 0, count = 0;
  };
  // A block of records whose keys the team sorts by slice: each part its
  // share of the block, in record order within each slice.
  struct Keyed {
    std::vector<std::uint64_t> pairs, sorted;
    std::vector<std::uint32_t> starts;  // per part, where each slice's pairs start
    std::uint32_t count = 0;
  };
  // Waits for the block the team sorts, if any, and puts its pairs in the
  // slices' files.
  void AddKeyed();
  void PutKeyed(const Keyed& keyed);
  void TreeStep();
  // Waits for the piece the team puts together, if any, and writes it.
  void WritePlaced();
  void PlaceNodes(Spill<Node> nodes, std::uint64_t low, std::uint64_t high, bool numbered,
                  const WriteRun& write);
  // The node number of a key whose first record is `record`.
  std::uint32_t Rank(std::uint32_t record) const;
  // Turns the first records of `count` nodes into node numbers, their
  // bitmap words fetched ahead a batch at a time; NumberAll shares them
  // among the team.
  void NumberRange(Node* nodes, std::size_t count) const;
  void NumberAll(Node* nodes, std::size_t count) const;
  template <typename Handle>
  void EachNode(const Spill<Node>& nodes, bool numbered, Handle handle);
  std::size_t Share(std::size_t parts) const;
  void Checkpoint() const {
    if (checkpoint_) checkpoint_();
  }

  ScratchFiles& scratch_;
  std::size_t budget_;
  std::size_t pairs_in_memory_;  // the most pairs a slice sorts in memory
  std::size_t nodes_in_memory_;  // the most nodes put together in memory
  std::uint32_t records_ = 0;    // keys added so far
  int slice_bits_ = 0;
  std::vector<Spill<std::uint64_t>> slices_;  // key << 32 | record, by key range
  SpillStack<Open> open_;                     // the tree's nodes with an open right side
  std::vector<Spill<Node>> node_pieces_;      // the nodes by range of first records
  std::uint64_t piece_records_ = 1;           // the records of one such range
  std::uint32_t worst_ = 0;
  // One word for every kMarked records: a bit per record in the low half,
  // and in the high half, once decided, the set bits before the word. A
  // node's number is then one look at one place.
  static constexpr std::uint32_t kMarked = 32;
  std::vector<std::uint64_t> marks_;
  Workers* workers_;
  std::vector<Slot> slots_;               // banks of one per thread, while slices are decided
  std::size_t bank_ = 0;                  // the bank being read into
  std::size_t filled_ = 0;                // its slots read and not yet decided
  std::size_t deciding_ = 0;              // slots of the other bank the team decides now
  std::vector<StoredNode> placed_;        // a piece of the index file
  std::vector<Spill<Node>> tree_pieces_;  // once Decide is done
  std::size_t next_piece_ = 0;            // the next of them to read
  WriteRun write_;
  std::array<Placing, 2> placing_;  // one read while the team puts the other together
  Placing* pending_ = nullptr;      // the one the team puts together now
  std::array<Keyed, 2> keyed_;      // one sorted by the team while the other goes to the files
  Keyed* keying_ = nullptr;         // the one the team sorts now
  std::function<void()> checkpoint_;
  std::uint32_t node_count_ = 0;
  Stats stats_;
};

}  // namespace dupsweep
