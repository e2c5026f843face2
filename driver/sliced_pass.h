// The conversion of a log whose index does not fit its memory budget, in two readings.
#pragma once

#include <cstdint>

#include "driver/conversion_pass.h"
#include "files/record_files.h"
#include "index/sliced_index.h"
#include "platform/platform.h"
#include "screen/progress_line.h"

namespace dupsweep {

// The conversion of a log whose index does not fit its memory budget: the
// log is read twice, once for its keys and once to route every record to
// the new log or the duplicates file, as the sliced index decided in
// between. The progress line counts through both readings, one count that
// only grows and ends on the last record. Counts go to `counts`. The index
// file is written through `write_tree` during the second reading, a piece
// after so many blocks, so that the team puts the pieces together while the
// log is routed; the caller ends it with the index's FinishTree.
void SlicedRouting(Platform& platform, RecordFiles& files, int old_log, int new_log, int dups,
                   std::uint32_t line_count, SlicedIndex& index,
                   const SlicedIndex::WriteRun& write_tree, ProgressLine& progress,
                   PassCounts& counts);

}  // namespace dupsweep
