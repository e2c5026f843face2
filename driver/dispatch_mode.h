// What main() calls: the command line read and the mode it asks for run.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace dupsweep {

// The text --help prints.
extern const char* const kHelpText;

// Runs what the arguments (the command line after the program's name) ask
// for and returns the exit code. Answers go to the platform's console; a
// complaint about the command line, or a set that cannot be checked, to its
// diagnostics.
int RunProgram(const std::vector<std::string>& args, Platform& platform);

}  // namespace dupsweep
