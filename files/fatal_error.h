#pragma once

#include "platform/console.h"

namespace dupsweep {

// A failed file operation: the error number to report and the place in the
// program that called the operation. Thrown by the record-file layer; the
// program's top level closes the files and reports it.
struct FatalError {
  int number;
  int site;
};

// The exit code of a run that ended through the failure report.
inline constexpr int kFatalExitCode = 2;

[[noreturn]] void Fail(int number, int site);

// Writes the report: on a line of its own, "Error" and the number, then
// " at pgm-ctr:" and the site when the site is not 0. No line end follows.
void ReportFatalError(Console& console, const FatalError& error);

}  // namespace dupsweep
