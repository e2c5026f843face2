// The warnings before the prompt, and the room a run may need in the log's folder.
#pragma once

#include <cstdint>
#include <string>

#include "driver/stale_outputs.h"
#include "driver/survey.h"
#include "files/record_files.h"
#include "platform/platform.h"

namespace dupsweep {

// How many records from the log's start are looked at to tell whether it
// looks like a scanner's log.
inline constexpr std::uint32_t kRecordsLookedAt = 1000;

// Before the prompt, one line on the diagnostics for each thing a run would
// do that the user may not expect: a stale OldFile or DupFile it deletes
// (`stale`, with its size, and, for an OldFile that is the original of a converted
// set that --check finds consistent, that --undo brings it back, with the log
// named as `log_on_disk`), outputs that a base name cut short puts elsewhere
// (with their full paths), a log that does not look like a scanner's log (the
// first record found that does not end in CR LF or whose signature is no
// hexadecimal number), and bytes after the last whole record. Reads the first
// records through the log's open handle. Changes nothing.
void WarnBeforeRun(Platform& platform, RecordFiles& files, const std::string& log_file,
                   const std::string& log_on_disk, const LogMeasure& log,
                   const StaleOutputs& stale);

// What a run of a log of `records` records may need in the log's folder:
// the new log and the duplicates file hold its records between them, the
// index file at most 16 bytes a record, and an index in slices (`sliced`)
// its temporary files at most 36 bytes a record besides.
std::uint64_t SpaceNeeded(std::uint32_t records, bool sliced);
// One line on the diagnostics, before the prompt, when the log's folder has
// less free than that; nothing when it has enough or the system cannot tell.
void WarnOfFreeSpace(Platform& platform, const std::string& log_file, const LogMeasure& log,
                     std::uint64_t memory_budget);

}  // namespace dupsweep
