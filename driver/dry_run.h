// -n, --dry-run: what a run would do, worked out without changing the disk.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace dupsweep {

// -n, --dry-run: the banner and the survey of a run, then what the run would
// do: the names of its outputs, the stale outputs it would delete and their
// sizes, and the repeats and the worst case, worked out by reading the log
// with the index kept in memory. Nothing on disk changes. Returns the exit
// code: 0 once the log was read, else that of the start-up's refusal or of
// the failure report. The look at a stale set before it keeps within
// `memory_budget` bytes, as a run's does (0: no limit).
int RunDryRun(std::string_view command_tail, Platform& platform, std::uint64_t memory_budget = 0);

}  // namespace dupsweep
