#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/platform.h"

namespace dupsweep {

inline constexpr int kUsageExitCode = 255;
inline constexpr int kMissingLogExitCode = 1;

// Takes the log's name from the command tail and checks it. Returns the name,
// upper-cased, or, when there is no name, no such log, or a log that its own
// run would overwrite, the exit code the run ends with after the message
// printed here. Nothing on disk changes but what putting back a run that was
// killed before it finished takes (see recovery.h).
std::variant<std::string, int> StartUp(Platform& platform, std::string_view command_tail);

// The three banner lines, the last one empty.
void PrintBanner(Console& console);

}  // namespace dupsweep
