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

// Calls handle(line, record bytes) for every record of the old log, in
// order, a block at a time.
template <typename Handle>
void EachRecord(Platform& platform, RecordFiles& files, int old_log, std::uint32_t line_count,
                ProgressLine& progress, Handle handle) {
  const std::uint64_t last = line_count;
  std::uint64_t line = 1;
  while (line <= last) {
    const RecordView block = ReadLogBlock(platform, files, old_log, line, last, progress);
    for (std::uint32_t i = 0; i < block.count; ++i, ++line) {
      StopIfInterrupted(platform.interrupts);
      progress.Show(static_cast<std::uint32_t>(line));
      handle(static_cast<std::uint32_t>(line), block.data + std::size_t{i} * kRecord);
    }
  }
}

}  // namespace

void SlicedRouting(Platform& platform, RecordFiles& files, int old_log, int new_log, int dups,
                   std::uint32_t line_count, SlicedIndex& index, ProgressLine& progress,
                   PassCounts& counts) {
  progress.ReadsEachRecord(2, line_count);
  EachRecord(platform, files, old_log, line_count, progress,
             [&](std::uint32_t, const char* record) { index.Add(KeyOfRecord(record)); });
  index.Decide();
  progress.NextReading();
  EachRecord(platform, files, old_log, line_count, progress,
             [&](std::uint32_t line, const char* record) {
               if (index.IsFirst(line)) {
                 ++counts.UniqueCount;
                 files.Write(new_log, counts.UniqueCount, record, Site::kWriteNew);
               } else {
                 ++counts.DupeCount;
                 files.Write(dups, counts.DupeCount, record, Site::kWriteDup);
               }
             });
}

}  // namespace dupsweep
