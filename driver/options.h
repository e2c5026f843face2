// What the command line asks for: the mode, its options and the command tail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep {

// What the command line asks for. A word that starts with "-" is an option
// (long ones "--name", short ones "-x", several short ones in one word as
// "-yn"); every other word belongs to the command tail, which names the log
// as it always has. A lone "--" ends the options, so a log whose name starts
// with "-" can still be named.
// The most threads --threads takes: far more than a pass can keep busy.
inline constexpr unsigned kMostThreads = 1024;

struct Invocation {
  enum class Mode {
    kConvert,         // convert the log the command tail names
    kDryRun,          // -n, --dry-run: say what converting it would do
    kCheck,           // --check: verify the set of files converting the log made
    kUndo,            // --undo: put a consistent converted set back
    kHelp,            // -h, --help
    kVersion,         // -V, --version
    kBadCommandLine,  // an unknown option, a bad value, or modes that exclude each other
  };
  Mode mode = Mode::kConvert;
  bool yes = false;          // -y, --yes: the prompt is answered y without reading an answer
  std::uint64_t memory = 0;  // --memory SIZE: bytes for the index; 0 when not given
  unsigned threads = 0;      // --threads N: threads for the pass; 0 when not given
  std::string command_tail;  // the words that are no options, joined by blanks
  std::string complaint;     // kBadCommandLine: what is wrong, for the user
};

// One option of the command line.
struct OptionSpec {
  std::string_view long_name;  // with its two dashes
  char short_name = 0;         // 0: none
  // The mode the option asks for; kConvert for an option that only sets
  // something, through `apply`.
  Invocation::Mode mode = Invocation::Mode::kConvert;
  // An option with a value takes it as "--name=VALUE" or "--name VALUE",
  // "-xVALUE" or "-x VALUE".
  bool takes_value = false;
  // Sets what the option stands for; returns a complaint when its value
  // will not do. nullptr for an option that only asks for a mode.
  std::optional<std::string> (*apply)(Invocation&, std::string_view value) = nullptr;
};

// The program's options.
std::span<const OptionSpec> ProgramOptions();

// The first complaint wins; then --help, then --version; the other modes
// exclude each other. On Windows "/?" is --help too.
Invocation ParseArguments(const std::vector<std::string>& args,
                          std::span<const OptionSpec> options = ProgramOptions());

}  // namespace dupsweep
