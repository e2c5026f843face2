// The conversion pass: each record to the new log or the duplicates, on one thread or many.
#include "driver/conversion_pass.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "driver/log_blocks.h"
#include "driver/sites.h"
#include "driver/sliced_pass.h"
#include "files/fatal_error.h"
#include "files/scratch_folder.h"
#include "index/partitioned_index.h"
#include "index/workers.h"
#include "logrec/log_record.h"
#include "platform/interrupts.h"
#include "screen/clock_text.h"
#include "screen/progress_line.h"

namespace dupsweep {
namespace {

constexpr IndexSites kIndexSites{Site::kOpenTree, Site::kReadRoot,    Site::kInitIndex,
                                 Site::kReadNode, Site::kWriteParent, Site::kWriteNode,
                                 Site::kCloseTree};

// How many records ahead of the one in hand a key is worked out.
constexpr std::uint32_t kReadAhead = 16;
constexpr std::size_t kRecord = LogRecord::kLength;
// What the log is read in when a team of threads decides its records: a
// block, the records gathered from it and the block written before stay in
// the processor's caches while they are copied from one to the next (8 MiB
// blocks made the pass half as fast again).
constexpr std::size_t kSharedBlockBytes = std::size_t{2} << 20;
constexpr ScratchSites kScratchSites{Site::kCreateScratch, Site::kWriteScratch, Site::kReadScratch,
                                     Site::kTruncateScratch, Site::kDeleteScratch};

// Reads the log in large blocks. While the team decides the records of one
// block and gathers them apart, the records of the block before are
// written, the new keys' in one write and the repeats' in another, and the
// next block is read (the streamed file keeps the one in hand good through
// that read). A read that fails is reported once the records before it have
// been written.
void PartitionedRouting(Platform& platform, RecordFiles& files, int old_log, int new_log, int dups,
                        std::uint32_t line_count, PartitionedIndex& index, ProgressLine& progress,
                        PassCounts& counts) {
  files.ReadInBlocksOf(old_log, kSharedBlockBytes, Site::kReadLog);
  const auto write = [&](const PartitionedIndex::Routed& routed) {
    if (routed.first_count != 0) {
      files.WriteRun(new_log, counts.UniqueCount + 1, routed.first_count, routed.firsts,
                     Site::kWriteNew);
      counts.UniqueCount += routed.first_count;
    }
    if (routed.repeat_count != 0) {
      files.WriteRun(dups, counts.DupeCount + 1, routed.repeat_count, routed.repeats,
                     Site::kWriteDup);
      counts.DupeCount += routed.repeat_count;
    }
  };
  if (line_count == 0) return;
  std::uint64_t line = 1;  // the first record of the block in hand
  RecordView block = ReadLogBlock(platform, files, old_log, line, line_count, progress);
  std::optional<PartitionedIndex::Routed> written_next;  // the block before the one in hand
  while (true) {
    progress.ShowBlock(static_cast<std::uint32_t>(line));
    index.Begin(block.data, block.count);
    if (written_next) write(*written_next);
    const std::uint64_t next = line + block.count;
    RecordView next_block;
    if (next <= line_count) {
      try {
        next_block = ReadLogBlock(platform, files, old_log, next, line_count, progress);
      } catch (const FatalError&) {
        write(index.Finish());
        throw;
      }
    }
    written_next = index.Finish();
    line = next;
    progress.Show(static_cast<std::uint32_t>(line - 1));
    StopIfInterrupted(platform.interrupts);
    if (line > line_count) break;
    block = next_block;
  }
  write(*written_next);
}

}  // namespace

PassCounts ConversionPass(Platform& platform, RecordFiles& files, const std::string& log_file,
                          const PreparedRun& run, IndexEngine engine, std::uint64_t memory_budget,
                          const std::function<void(const std::string&)>& temporary_made,
                          unsigned threads,
                          const std::function<void(const std::string&, const FileSystem::FileId&)>&
                              temporary_identified) {
  using Access = RecordFiles::Access;
  PassCounts counts;
  const OutputNames& names = run.names;
  const std::uint32_t line_count = run.line_count;
  const int old_log = run.old_log;
  // An index too large for the budget is worked out in slices beside the
  // log; the hashed engine then only writes the file. Its temporary files go
  // when the pass does, however it ends.
  const bool sliced =
      engine == IndexEngine::kHashed && !SlicedIndex::HashedIndexFits(memory_budget, line_count);
  // A team, when more than one thread may work: for an index that fits it
  // shares the whole pass, for one in slices the deciding of the slices.
  // For an index that fits, the program's thread reads and writes the whole
  // pass through while the team decides, so it counts as one of the threads
  // (a team has at least two): a team of as many threads as processors left
  // that thread waiting for one, and the pass was slower.
  std::optional<Workers> workers;
  if (engine == IndexEngine::kHashed && threads > 1) {
    try {
      workers.emplace(sliced ? threads : std::max(2u, threads - 1));
    } catch (const std::system_error&) {
      // The system starts no more threads (their stacks take address space
      // too): the one there is does the work.
    }
  }
  const bool shared = !sliced && workers.has_value();
  // The team makes its tables while this thread creates the outputs (each
  // creation waits for the run record to reach the disk) and reads the
  // first block: at a million records, making them took as long as those.
  std::optional<PartitionedIndex> partitioned;
  if (shared) partitioned.emplace(*workers, line_count);
  const std::unique_ptr<DuplicateIndex> index =
      DuplicateIndex::Open(engine, files, names.tree_file, kIndexSites);
  const int new_log = files.Create(log_file, LogRecord::kLength, Site::kOpenNew, Access::kStreamed,
                                   RecordFiles::Spelling::kAsGiven);
  const int dups =
      files.Create(names.dup_file, LogRecord::kLength, Site::kOpenDup, Access::kStreamed);
  index->InitIndex();
  // Working out and writing the index at the end can take a while: a stop
  // asked for meanwhile ends it.
  const auto checkpoint = [&interrupts = platform.interrupts] { StopIfInterrupted(interrupts); };
  index->SetCheckpoint(checkpoint);
  std::optional<ScratchFolder> scratch;
  std::optional<SlicedIndex> sliced_index;
  if (sliced) {
    const std::string base = names.old_file.substr(0, names.old_file.size() - 4);
    scratch.emplace(platform.files, base + "-DUPSWEEP-", kScratchSites, temporary_made,
                    temporary_identified);
    sliced_index.emplace(*scratch, SlicedIndex::WorkingBudget(memory_budget, line_count),
                         line_count, workers ? &*workers : nullptr);
    sliced_index->SetCheckpoint(checkpoint);
  }
  if (!sliced && !shared) index->Expect(line_count);
  counts.StartTime = ClockText(platform.clock.Now());

  const auto write_nodes = [&](std::uint32_t first, std::uint32_t count, const StoredNode* nodes) {
    index->WriteNodes(first, count, nodes);
  };
  ProgressLine progress(platform.console, platform.clock);
  try {
    if (sliced) {
      SlicedRouting(platform, files, old_log, new_log, dups, line_count, *sliced_index, write_nodes,
                    progress, counts);
    }
    // The log is read a block at a time, and its records are routed from
    // where the read left them. Each key is worked out a few records ahead
    // of the one in hand, so that the index can fetch what its lookup needs
    // while the records before it are handled. A read that fails is reported
    // once every record before it has been handled, as if the records had
    // been read one by one.
    if (shared) {
      PartitionedRouting(platform, files, old_log, new_log, dups, line_count, *partitioned,
                         progress, counts);
    }
    const std::uint64_t last = sliced || shared ? 0 : line_count;
    std::uint64_t line = 1;  // the record in hand
    while (line <= last) {
      const RecordView block = ReadLogBlock(platform, files, old_log, line, last, progress);
      const auto record = [&](std::uint32_t i) { return block.data + std::size_t{i} * kRecord; };
      std::array<std::uint32_t, kReadAhead> keys;
      const auto look_ahead = [&](std::uint32_t i) {
        if (i >= block.count) return;
        const std::uint32_t key = KeyOfRecord(record(i));
        keys[i % kReadAhead] = key;
        index->Prefetch(key);
      };
      for (std::uint32_t i = 0; i < kReadAhead; ++i) look_ahead(i);
      for (std::uint32_t i = 0; i < block.count; ++i, ++line) {
        const std::uint32_t key = keys[i % kReadAhead];
        look_ahead(i + kReadAhead);
        StopIfInterrupted(platform.interrupts);
        progress.Show(static_cast<std::uint32_t>(line));
        if (index->InsertKey(key, counts.UniqueCount + 1) != 0) {
          ++counts.DupeCount;
          files.Write(dups, counts.DupeCount, record(i), Site::kWriteDup);
        } else {
          ++counts.UniqueCount;
          files.Write(new_log, counts.UniqueCount, record(i), Site::kWriteNew);
        }
      }
    }
    progress.Settle();
    const std::uint64_t size_now = files.Size(old_log, Site::kCloseOld);
    files.Close(old_log, Site::kCloseOld);
    if (size_now > run.old_size) {
      platform.diagnostics.Line(
          names.old_file + " grew by " + std::to_string(size_now - run.old_size) +
          " bytes after it was moved aside; they stay in it, and the new log does not hold them");
    }
    files.Close(new_log, Site::kCloseNew);
    if (sliced) counts.WorstCase = sliced_index->FinishTree();
    if (shared) counts.WorstCase = partitioned->WriteTree(write_nodes, checkpoint);
    counts.WorstCase = std::max(counts.WorstCase, index->Close().WorstCase);
  } catch (...) {
    progress.Settle();
    throw;
  }
  files.Close(dups, Site::kCloseDup);
  return counts;
}

}  // namespace dupsweep
