#pragma once

#include "driver/run_state.h"
#include "files/record_files.h"
#include "platform/platform.h"

namespace dupsweep {

inline constexpr double kLinesPerMinute = 1050.0;

// LineCount: the log's whole records. Opens and closes the log; prints
// nothing.
void MeasureLog(RecordFiles& files, RunState& state);

// "Old LOG file: NAME, ( N  lines, Approx.  EST minute(s))".
void PrintSurvey(Console& console, const RunState& state);

// Asks "Do you want to proceed (y/N)"; true only for an answer of y or Y.
bool Confirm(Platform& platform);

}  // namespace dupsweep
