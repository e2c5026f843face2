#pragma once

#include <cstdint>
#include <string_view>

#include "files/record_files.h"
#include "platform/platform.h"

namespace dupsweep {

inline constexpr double kLinesPerMinute = 1050.0;

// The log's size in bytes, and its whole records.
struct LogMeasure {
  std::uint64_t LogSize = 0;
  std::uint32_t LineCount = 0;
};

// Opens and closes the log; prints nothing.
LogMeasure MeasureLog(RecordFiles& files, std::string_view log_file);

// "Old LOG file: NAME, ( N  lines, Approx.  EST minute(s))".
void PrintSurvey(Console& console, std::string_view log_file, std::uint32_t line_count);

// Asks "Do you want to proceed (y/N)"; true only for an answer of y or Y.
// With `yes` the answer is y without reading one, shown as a piped y is.
bool Confirm(Platform& platform, bool yes = false);

}  // namespace dupsweep
