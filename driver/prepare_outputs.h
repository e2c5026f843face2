#pragma once

#include <cstdint>
#include <string>

#include "driver/put_back.h"
#include "files/record_files.h"
#include "platform/platform.h"
#include "rules/output_names.h"

namespace dupsweep {

// Moves the log (of `log_size` bytes) aside to OldFile, after writing down in
// the run record what it moves, removes stale outputs of an earlier run and
// announces the names of the new log, the index file and the duplicates file.
// Returns the names of the outputs.
OutputNames PrepareOutputs(Platform& platform, RecordFiles& files, const std::string& log_file,
                           std::uint64_t log_size, PutBack& put_back);

}  // namespace dupsweep
