#pragma once

#include "driver/put_back.h"
#include "driver/run_state.h"
#include "files/record_files.h"
#include "platform/platform.h"

namespace dupsweep {

// Moves the log aside to OldFile, after writing down in the run record what
// it moves, removes stale outputs of an earlier run and announces the names
// of the new log, the index file and the duplicates file.
void PrepareOutputs(Platform& platform, RecordFiles& files, RunState& state, PutBack& put_back);

}  // namespace dupsweep
