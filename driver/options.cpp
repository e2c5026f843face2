#include "driver/options.h"

#include "driver/command_tail.h"

namespace dupsweep {

Invocation ParseArguments(const std::vector<std::string>& args) {
  Invocation invocation;
  bool help = false, version = false, check = false, options_ended = false;
  std::vector<std::string> words;
  for (const std::string& arg : args) {
    if (!options_ended && arg.starts_with("--")) {
      if (arg == "--") {
        options_ended = true;
      } else if (arg == "--help") {
        help = true;
      } else if (arg == "--version") {
        version = true;
      } else if (arg == "--check") {
        check = true;
      } else if (invocation.bad_option.empty()) {
        invocation.bad_option = arg;
      }
      continue;
    }
    words.push_back(arg);
  }
  invocation.command_tail = CommandTail(words);
  using Mode = Invocation::Mode;
  invocation.mode = !invocation.bad_option.empty() ? Mode::kBadOption
                    : help                         ? Mode::kHelp
                    : version                      ? Mode::kVersion
                    : check                        ? Mode::kCheck
                                                   : Mode::kConvert;
  return invocation;
}

}  // namespace dupsweep
