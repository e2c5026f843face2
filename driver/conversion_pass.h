#pragma once

#include "driver/run_state.h"
#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "platform/platform.h"

namespace dupsweep {

// Reads every whole record of OldFile once, in order, and writes the first
// record of every key to the new log and every repeat to the duplicates
// file, while the index file gets one node per new key. The three outputs
// are created afresh. Throws Interrupted when a signal arrives.
void ConversionPass(Platform& platform, RecordFiles& files, RunState& state, IndexEngine engine);

}  // namespace dupsweep
