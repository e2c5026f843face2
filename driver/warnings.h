#pragma once

#include <string>

#include "driver/survey.h"
#include "files/record_files.h"
#include "platform/platform.h"

namespace dupsweep {

// How many records from the log's start are looked at to tell whether it
// looks like a scanner's log.
inline constexpr std::uint32_t kRecordsLookedAt = 1000;

// Before the prompt, one line on the diagnostics for each thing a run would
// do that the user may not expect: a stale OldFile or DupFile it deletes
// (with its size, and, for an OldFile that is the original of a converted
// set, that --undo brings it back), outputs that a base name cut short puts
// elsewhere (with their full paths), a log that does not look like a
// scanner's log (the first record found that does not end in CR LF or whose
// signature is no hexadecimal number), and bytes after the last whole record.
// Reads the first records through the log's open handle; changes nothing.
void WarnBeforeRun(Platform& platform, RecordFiles& files, const std::string& log_file,
                   const LogMeasure& log);

}  // namespace dupsweep
