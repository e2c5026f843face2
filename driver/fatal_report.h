// The failure report on the screen, and the line on the diagnostics that explains it.
#pragma once

#include <string>

#include "files/fatal_error.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace dupsweep {

// Writes the report: on a line of its own, "Error" and the number, then
// " at pgm-ctr:" and the site when the site is not 0. No line end follows.
void ReportFatalError(Console& console, const FatalError& error);

// What failed, for the diagnostics: the operation, the file as it is named on
// disk and the system's reason, as "cannot create SCAN.TRE: Is a directory".
// `log_file` is the log's name as the run took it, empty before it had one;
// the names of the other files are derived from it.
std::string FailureCause(const FatalError& error, const std::string& log_file, FileSystem& fs);

}  // namespace dupsweep
