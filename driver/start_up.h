// Start-up: the log's name taken from the command tail and checked, and the banner.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "files/file_exists.h"
#include "platform/platform.h"

namespace dupsweep {

// What start-up does with the record of a run that was killed before it
// finished.
enum class StoppedRun {
  kPutBack,     // puts that run back first (see recovery.h)
  kLeaveAlone,  // changes nothing: the record is only named on the diagnostics
};

// Takes the log's name from the command tail and checks it (LogName: its
// folders found from the name as typed). Returns the name
// or, when there is no name, no such log, or a log that its own run would
// overwrite, the exit code the run ends with after the message printed
// here. Nothing on disk changes but what putting back a run that was
// killed before it finished takes (see recovery.h), unless `stopped_run`
// says to leave such a run alone.
std::variant<LogName, int> StartUp(Platform& platform, std::string_view command_tail,
                                   StoppedRun stopped_run = StoppedRun::kPutBack);

// The three banner lines, the last one empty.
void PrintBanner(Console& console);

}  // namespace dupsweep
