// The old log read a block at a time, a failed read reported as one record's would be.
#pragma once

#include <cstdint>

#include "files/record_files.h"
#include "platform/platform.h"
#include "screen/progress_line.h"

namespace dupsweep {

// The old log's records from `line` on, at least one and at most up to
// `last`, as the read left them, for a pass that has handled every record
// before `line`. A read that fails, or a log that has lost records it held
// when it was moved (never made up), is reported as if the records had been
// read one by one: a stop asked for comes first, and the progress line shows
// the record that could not be read.
RecordView ReadLogBlock(Platform& platform, RecordFiles& files, int old_log, std::uint64_t line,
                        std::uint64_t last, ProgressLine& progress);

}  // namespace dupsweep
