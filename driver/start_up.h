#pragma once

#include <optional>
#include <string_view>

#include "driver/run_state.h"
#include "platform/platform.h"

namespace dupsweep {

inline constexpr int kUsageExitCode = 255;
inline constexpr int kMissingLogExitCode = 1;

// Takes the log's name from the command tail and checks it: no name, no such
// log, or a log that its own run would overwrite ends the run with a message
// and the exit code returned here. Nothing on disk changes but what putting
// back a run that was killed before it finished takes (see recovery.h).
std::optional<int> StartUp(Platform& platform, std::string_view command_tail, RunState& state);

// The three banner lines, the last one empty.
void PrintBanner(Console& console);

}  // namespace dupsweep
