// Every run's first steps after start-up: the log measured and surveyed, then the prompt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "driver/start_up.h"
#include "files/record_files.h"
#include "platform/platform.h"

namespace dupsweep {

inline constexpr double kLinesPerMinute = 1050.0;

// The log's size in bytes, and its whole records, as the survey shows them;
// its permission bits; the log's number among the open files; and who the
// file open as the log is.
struct LogMeasure {
  std::uint64_t LogSize = 0;
  std::uint32_t LineCount = 0;
  std::uint32_t Permissions = 0;
  int File = 0;
  FileSystem::FileId Id;
};

// Opens the log, named as its folder spells it, and measures it; prints
// nothing. The log stays open: the run
// reads it through this handle, whatever its name leads to later.
LogMeasure MeasureLog(RecordFiles& files, std::string_view log_file);
// The whole records of a log of `log_size` bytes; more than record numbers
// can count is error 63 at `site`.
std::uint32_t RecordCount(std::uint64_t log_size, Site site);

// "Old LOG file: NAME, ( N  lines, Approx.  EST minute(s))".
void PrintSurvey(Console& console, std::string_view log_file, std::uint32_t line_count);

// The log a run works on, as start-up named it and the survey measured it.
struct SurveyedLog {
  std::string name;     // as the screen shows it
  std::string working;  // what every other name derives from (LogName)
  std::string on_disk;  // as its folder spells it (LogName)
  LogMeasure measure;
};

// Every run's first steps: start-up, the measurement, the banner, the
// survey line and the warnings before the prompt (see warnings.h). Returns the log, or the exit
// code that start-up ended the run with, or that of a log refused because its name is a link
// (or was replaced while it was measured): its run would read one file and rename another, so it
// is refused at once, before the banner, with the reason on the diagnostics; and, with no run
// record there, that of a stale OldFile that holds records no other file holds (see
// stale_outputs.h), after the survey line. `named` gets the log's
// name the run works under (LogName's `working`) as soon as start-up has it, so that a failure to
// measure the log can name it, and the run derives every other name from it. The look at the
// stale outputs keeps within `memory_budget` bytes (0: no limit), the run's own budget.
std::variant<SurveyedLog, int> StartAndSurvey(Platform& platform, RecordFiles& files,
                                              std::string_view command_tail, std::string& named,
                                              std::uint64_t memory_budget,
                                              StoppedRun stopped_run = StoppedRun::kPutBack);

// Asks "Do you want to proceed (y/N)"; true only for an answer of y or Y.
// With `yes` the answer is y without reading one, shown as a piped y is.
bool Confirm(Platform& platform, bool yes = false);

}  // namespace dupsweep
