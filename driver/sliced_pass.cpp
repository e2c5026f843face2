// The sliced pass: the log read for its keys, then again to route every record.
#include "driver/sliced_pass.h"

#include <cstddef>
#include <string_view>

#include "driver/log_blocks.h"
#include "driver/sites.h"
#include "logrec/log_record.h"
#include "platform/interrupts.h"

namespace dupsweep {
namespace {

constexpr std::size_t kRecord = LogRecord::kLength;
// The progress line repaints only at records whose number is a multiple of
// 256 (and at the first of a block).
constexpr std::uint32_t kShownEvery = 0xFF;
// The log is read in blocks of this size, into two buffers in turn: a team
// works out the keys of one block while the next is read.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

// Calls handle(first line, block) for every block of the old log, in
// order; a stop asked for is looked for, and the progress line moved, once
// a block.
template <typename Handle>
void EachBlock(Platform& platform, RecordFiles& files, int old_log, std::uint32_t line_count,
               ProgressLine& progress, Handle handle) {
  const std::uint64_t last = line_count;
  std::uint64_t line = 1;
  while (line <= last) {
    const RecordView block = ReadLogBlock(platform, files, old_log, line, last, progress);
    StopIfInterrupted(platform.interrupts);
    progress.ShowBlock(static_cast<std::uint32_t>(line));
    handle(static_cast<std::uint32_t>(line), block);
    line += block.count;
    progress.Show(static_cast<std::uint32_t>(line - 1));
  }
}

}  // namespace

void SlicedRouting(Platform& platform, RecordFiles& files, int old_log, int new_log, int dups,
                   std::uint32_t line_count, SlicedIndex& index,
                   const SlicedIndex::WriteRun& write_tree, ProgressLine& progress,
                   PassCounts& counts) {
  progress.ReadsEachRecord(2, line_count);
  files.ReadInBlocksOf(old_log, kBlockBytes, Site::kReadLog);
  EachBlock(platform, files, old_log, line_count, progress,
            [&](std::uint32_t line, const RecordView& block) {
              for (std::uint32_t i = 0; i < block.count; ++i) {
                if (((line + i) & kShownEvery) == 0) progress.Show(line + i);
              }
              // The block stays good through the next read: the team works
              // its keys out meanwhile.
              index.AddBlock(block.data, kRecord, block.count, &KeyOfRecord);
            });
  index.Decide();
  progress.NextReading();
  index.StartTree(write_tree);
  // Each run of records that go to the same file is written at once.
  EachBlock(platform, files, old_log, line_count, progress,
            [&](std::uint32_t line, const RecordView& block) {
              for (std::uint32_t i = 0; i < block.count;) {
                const bool first = index.IsFirst(line + i);
                std::uint32_t j = i + 1;
                while (j < block.count && index.IsFirst(line + j) == first) ++j;
                // The progress line moves within a block too, at the records
                // it looks at the clock for.
                const std::uint32_t shown = (line + j - 1) & ~kShownEvery;
                if (shown >= line + i) progress.Show(shown);
                const char* const records = block.data + std::size_t{i} * kRecord;
                if (first) {
                  files.WriteRun(new_log, counts.UniqueCount + 1, j - i, records, Site::kWriteNew);
                  counts.UniqueCount += j - i;
                } else {
                  files.WriteRun(dups, counts.DupeCount + 1, j - i, records, Site::kWriteDup);
                  counts.DupeCount += j - i;
                }
                i = j;
              }
              index.ContinueTree(line + block.count - 1, line_count);
            });
}

}  // namespace dupsweep
