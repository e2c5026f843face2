// The conversion pass over the moved log, and what it counted for the report.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "driver/prepare_outputs.h"
#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "platform/platform.h"
#include "rules/output_names.h"

namespace dupsweep {

// What a pass counted, for the report.
struct PassCounts {
  std::uint32_t UniqueCount = 0;  // records written to the new log
  std::uint32_t DupeCount = 0;    // records written to the duplicates file
  // Largest Accesses of the pass. Held in 32 bits: a chain of more than 65535
  // keys must not wrap to a small number.
  std::uint32_t WorstCase = 0;
  std::string StartTime;  // the time of day when the first record was taken
};

// Reads the `line_count` records the old log held when it was moved aside
// once, in order, through the handle held since the survey, and writes the
// first record of every key to the new log (created under `log_file` exactly
// as given: the log's own name as its folder spelled it) and every
// repeat to the duplicates file, while the index file gets one node per new
// key. The three outputs are created afresh. A log that ends before those
// records are read is a fatal error (38); bytes added to it after its rename
// stay in it, and one line on the diagnostics says how many. Throws
// Interrupted when a signal arrives.
//
// `memory_budget` bytes (0: no budget) bound the hashed engine's index:
// when it would need more, the index is worked out in slices through
// temporary files beside the log, and the log is read twice;
// `temporary_made` hears of each such file just before it is made, and
// `temporary_identified` of who it is once made.
//
// With `threads` above 1, an index that fits the budget is worked out by a
// team of `threads` - 1 threads, at least two (PartitionedIndex), beside the
// calling thread; an index in slices by a team of `threads`. The outputs are
// the same. Only the calling thread reads and writes files and looks for a
// stop.
PassCounts ConversionPass(Platform& platform, RecordFiles& files, const std::string& log_file,
                          const PreparedRun& run, IndexEngine engine,
                          std::uint64_t memory_budget = 0,
                          const std::function<void(const std::string&)>& temporary_made = {},
                          unsigned threads = 1,
                          const std::function<void(const std::string&, const FileSystem::FileId&)>&
                              temporary_identified = {});

}  // namespace dupsweep
