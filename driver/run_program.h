#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace dupsweep {

// The exit codes of a check: the set is consistent, it is not, or a file of
// it is missing or cannot be read.
inline constexpr int kCheckConsistent = 0;
inline constexpr int kCheckInconsistent = 1;
inline constexpr int kCheckUnreadable = 2;

// The text --help prints.
extern const char* const kHelpText;

// Runs what the arguments (the command line after the program's name) ask
// for and returns the exit code. Answers go to the platform's console; a
// complaint about the command line, or a set that cannot be checked, to its
// diagnostics.
int RunProgram(const std::vector<std::string>& args, Platform& platform);

}  // namespace dupsweep
