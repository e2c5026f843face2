#pragma once

#include <string>
#include <vector>

namespace dupsweep {

// What the command line asks for. An argument that starts with "--" is an
// option; every other argument belongs to the command tail, which names the
// log as it always has. A lone "--" ends the options, so a log whose name
// starts with "--" can still be named.
struct Invocation {
  enum class Mode {
    kConvert,    // convert the log the command tail names
    kHelp,       // --help
    kVersion,    // --version
    kCheck,      // --check: verify the set of files converting the log made
    kBadOption,  // an option the program does not know
  };
  Mode mode = Mode::kConvert;
  std::string command_tail;  // the arguments that are no options, joined by blanks
  std::string bad_option;    // kBadOption: the first unknown option
};

// An unknown option wins over every other; then --help, --version, --check.
Invocation ParseArguments(const std::vector<std::string>& args);

}  // namespace dupsweep
