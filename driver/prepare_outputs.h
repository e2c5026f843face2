// Before the pass: the log moved aside to OldFile, stale outputs removed, names announced.
#pragma once

#include <cstdint>
#include <string>

#include "files/record_files.h"
#include "journal/put_back.h"
#include "platform/platform.h"
#include "rules/output_names.h"

namespace dupsweep {

// What the pass is to convert: the old log, open since it was measured, and
// the whole records it held once it was moved aside.
struct PreparedRun {
  OutputNames names;
  int old_log = 0;
  std::uint64_t old_size = 0;
  std::uint32_t line_count = 0;
};

// `log_file` is the name the run works under (LogName's `working`), from
// which the outputs' names derive; the screen shows them upper-cased.
// Writes down in the run record what it moves, removes a stale OldFile,
// moves the log (open as `log`, named `log_on_disk` as its folder spells it)
// aside to OldFile, removes the other stale
// outputs of an earlier run and announces the names of the new log, the
// index file and the duplicates file. The name must lead to the open log
// until it is moved, and OldFile to it once moved: anything else is a
// fatal error (53), put back like every other.
PreparedRun PrepareOutputs(Platform& platform, RecordFiles& files, const std::string& log_file,
                           const std::string& log_on_disk, int log, PutBack& put_back);

}  // namespace dupsweep
