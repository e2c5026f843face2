#pragma once

#include "files/fatal_error.h"
#include "platform/console.h"

namespace dupsweep {

// The exit code of a run that ended through the failure report.
inline constexpr int kFatalExitCode = 2;

// Writes the report: on a line of its own, "Error" and the number, then
// " at pgm-ctr:" and the site when the site is not 0. No line end follows.
void ReportFatalError(Console& console, const FatalError& error);

}  // namespace dupsweep
