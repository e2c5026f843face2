// The hashed engine's decisions and index file, worked out by a team of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "index/index_node.h"
#include "index/key_table.h"
#include "index/large_array.h"
#include "index/seeded_hash.h"
#include "index/workers.h"

namespace dupsweep {

// The hashed engine's decisions and index file, worked out by a team of
// threads. Every key belongs to one part, chosen by a hash of its own; each
// part has a table of its keys and the first record of each, and goes
// through the records of its keys in their order, so it tells a key's first
// record from its repeats as one table would. The node numbers are then
// given in record order, by the calling thread. When the log has been read,
// the tree's shape is worked out from the keys in node order as for one
// thread (TreeShape), its sort shared out. The same file as the one-thread
// engine, byte for byte, for any number of threads.
class PartitionedIndex {
 public:
  // At most `records` records will come. The team starts making its tables
  // and is left at it: the calling thread may do other work meanwhile, and
  // Begin waits for them (a failure to make them is thrown there).
  PartitionedIndex(Workers& workers, std::uint32_t records);
  // Waits for the team, should a block still be in hand.
  ~PartitionedIndex();
  PartitionedIndex(const PartitionedIndex&) = delete;
  PartitionedIndex& operator=(const PartitionedIndex&) = delete;

  // The records of a block, gathered apart: those that are the first of
  // their key, in their order, and the repeats, in theirs.
  struct Routed {
    const char* firsts = nullptr;
    std::uint32_t first_count = 0;
    const char* repeats = nullptr;
    std::uint32_t repeat_count = 0;
  };
  // Starts the team on the next `count` records of the log, as they lie in
  // it; `records` must stay where it is until Finish. Meanwhile the block
  // before, as Finish gave it, stays good.
  void Begin(const char* records, std::uint32_t count);
  // Waits for the block begun last and gives it gathered, good until the
  // next but one Begin.
  Routed Finish();
  std::uint32_t NodeCount() const { return node_count_; }

  // After the last record: hands the index file's nodes over in node order,
  // in runs (first node, count, the nodes as the file holds them), and
  // returns the largest Accesses of any insertion. `checkpoint` is called
  // between the long steps, and may throw to stop there.
  using WriteRun = std::function<void(std::uint32_t, std::uint32_t, const StoredNode*)>;
  std::uint32_t WriteTree(const WriteRun& write, const std::function<void()>& checkpoint);

 private:
  void Decide();

  Workers& workers_;
  SeededHash router_;  // the part a key belongs to
  // Parts of the keys, more than threads, so that a thread the system keeps
  // waiting holds few of them up; each part has its table, of its keys with
  // their first records.
  std::size_t parts_;
  std::vector<std::unique_ptr<KeyTable>> tables_;
  // The block in hand, by record: its key, and the records of each chunk
  // ordered by part (`by_part`, with where each part's begin in `starts`,
  // chunk after chunk).
  const char* block_ = nullptr;
  std::uint32_t count_ = 0;
  std::size_t chunks_ = 0;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> by_part_;    // record within its chunk
  std::vector<std::uint32_t> starts_;     // by chunk, then part; one more at the end of each chunk
  std::vector<std::uint32_t> firsts_of_;  // by chunk, then part: the first records of its keys
  std::vector<std::uint8_t> first_;
  // The next piece of work of each step, taken by whichever thread is free.
  std::atomic<std::size_t> next_chunk_{0}, next_part_{0}, next_gather_{0};
  std::function<void(unsigned)> task_;
  // Two blocks gathered, the one in hand and the one before: each block's
  // first records, then its repeats.
  LargeArray<char> gathered_[2];
  std::size_t gathered_room_[2] = {0, 0};
  int turn_ = 0;
  std::uint32_t records_ = 0;  // records of the blocks before the one in hand
  std::uint32_t node_count_ = 0;
  LargeArray<std::uint32_t> node_keys_;  // by node - 1
  // One bit per record number: the first of its key; a first record whose
  // key came again.
  std::vector<std::uint64_t> firsts_, repeats_;
};

}  // namespace dupsweep
