// The options table and the parsing of the command line into one invocation.
#include "driver/options.h"

#include <algorithm>

#include "driver/command_tail.h"
#include "rules/memory_size.h"

namespace dupsweep {
namespace {

using Mode = Invocation::Mode;

// A row with mode kConvert asks for no mode, since Ask drops it, and works only through its
// function. A row without a function does nothing but ask for its mode.
const OptionSpec kOptions[] = {
    {"--help", 'h', Mode::kHelp},
    {"--version", 'V', Mode::kVersion},
    {"--check", 0, Mode::kCheck},
    {"--undo", 0, Mode::kUndo},
    {"--dry-run", 'n', Mode::kDryRun},
    {"--yes", 'y', Mode::kConvert, false,
     [](Invocation& invocation, std::string_view) -> std::optional<std::string> {
       invocation.yes = true;
       return std::nullopt;
     }},
    {"--memory", 0, Mode::kConvert, true,
     [](Invocation& invocation, std::string_view value) -> std::optional<std::string> {
       const std::optional<std::uint64_t> bytes = ParseMemorySize(value);
       if (!bytes) {
         return "'--memory' takes a size such as 512M or 4G (K, M, G or T), not '" +
                std::string(value) + "'";
       }
       invocation.memory = *bytes;
       return std::nullopt;
     }},
    {"--threads", 0, Mode::kConvert, true,
     [](Invocation& invocation, std::string_view value) -> std::optional<std::string> {
       unsigned threads = 0;
       for (const char c : value) {
         // The bound is tested before multiplying, so a long run of digits cannot overflow. With a
         // limit of 1024 it is 102: "1024" passes with 102 in hand, while "1030" has reached 103
         // before its last digit and is rejected.
         if (c < '0' || c > '9' || threads > kMostThreads / 10) {
           threads = 0;
           break;
         }
         threads = threads * 10 + static_cast<unsigned>(c - '0');
       }
       // Zero stands for every bad value: an empty one, a non-digit, too many digits or a literal
       // 0. The upper test is still needed, as "1029" gets through the loop.
       if (threads == 0 || threads > kMostThreads) {
         return "'--threads' takes a number from 1 to " + std::to_string(kMostThreads) + ", not '" +
                std::string(value) + "'";
       }
       invocation.threads = threads;
       return std::nullopt;
     }},
};

// Walks the words, collecting the tail, the modes asked for and the first
// complaint.
class Parser {
 public:
  // Keeps a reference to the words, and views into words and options, so both must outlive the
  // parser.
  Parser(const std::vector<std::string>& args, std::span<const OptionSpec> options)
      : args_(args), options_(options) {}

  Invocation Parse() {
    bool options_ended = false;
    std::vector<std::string> words;
    // The loop has no step of its own because Take also advances next_ when it consumes the
    // following word as a value. That word is then never seen as an option or as part of the tail.
    for (next_ = 0; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
#ifdef _WIN32
      if (!options_ended && arg == "/?") {
        Ask(Mode::kHelp, "/?");
        continue;
      }
#endif
      // After a lone "--" every word goes to the tail, even a second "--".
      if (options_ended || !arg.starts_with("-")) {
        words.push_back(arg);
      } else if (arg == "--") {
        options_ended = true;
      } else if (arg.starts_with("--")) {
        Long(arg);
      } else {
        Short(arg);
      }
    }
    invocation_.command_tail = CommandTail(words);
    invocation_.mode = Resolve();
    // A member is not moved implicitly on return, hence the explicit move. It leaves the parser
    // spent, so Parse can run only once per object.
    return std::move(invocation_);
  }

 private:
  void Complain(std::string complaint) {
    // Parsing goes on after a complaint, but later ones are dropped, so the user is told of the
    // leftmost mistake.
    if (complaint_.empty()) complaint_ = std::move(complaint);
  }

  // Records a mode once, under its first spelling, so "--check --check" is one request and not a
  // conflict. The spelling is kept as a view and must refer to text that outlives the parse, such
  // as a literal or a name in the options table.
  void Ask(Mode mode, std::string_view spelled) {
    if (mode == Mode::kConvert) return;
    const auto same = [mode](const auto& asked) { return asked.first == mode; };
    if (std::none_of(asked_.begin(), asked_.end(), same)) asked_.emplace_back(mode, spelled);
  }

  // The option's value: the rest of its word, or else the next word.
  void Take(const OptionSpec& option, std::string_view spelled,
            std::optional<std::string_view> in_word) {
    std::string_view value;
    if (option.takes_value) {
      if (in_word) {
        value = *in_word;
      } else if (next_ < args_.size()) {
        // The next word is taken whatever it looks like: "--memory --yes" hands "--yes" to the
        // size parser as the value.
        value = args_[next_++];
      } else {
        Complain("option '" + std::string(spelled) + "' needs a value");
        return;
      }
    }
    Ask(option.mode, spelled);
    if (option.apply == nullptr) return;
    if (auto complaint = option.apply(invocation_, value)) Complain(std::move(*complaint));
  }

  void Long(const std::string& arg) {
    for (const OptionSpec& option : options_) {
      if (arg == option.long_name) return Take(option, option.long_name, std::nullopt);
      // The character after the name must be "=", so "--memoryX" does not match. An option without
      // a value never gets here, which makes "--yes=1" an unknown option. "--memory=" passes an
      // empty value on, not the next word.
      if (option.takes_value && arg.starts_with(option.long_name) &&
          arg[option.long_name.size()] == '=') {
        return Take(option, option.long_name,
                    std::string_view(arg).substr(option.long_name.size() + 1));
      }
    }
    Complain("unknown option '" + arg + "'");
  }

  // One or more short options in one word; a value ends the word.
  void Short(const std::string& arg) {
    // A lone "-" is refused here; it counts as a tail word only after "--".
    if (arg.size() == 1) return Complain("unknown option '-'");
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const auto option = std::find_if(options_.begin(), options_.end(), [&](const auto& o) {
        return o.short_name != 0 && o.short_name == arg[i];
      });
      const std::string spelled = std::string("-") + arg[i];
      if (option == options_.end()) {
        // The word is quoted only when it holds several letters: "-yx" gives "unknown option '-x'
        // in '-yx'". Letters before the bad one have already been applied, but the complaint
        // decides the mode.
        return Complain("unknown option '" + spelled + "'" +
                        (arg.size() > 2 ? " in '" + arg + "'" : ""));
      }
      if (option->takes_value) {
        const std::string_view rest = std::string_view(arg).substr(i + 1);
        // The long name is passed because Ask keeps a view of it, and the local spelling dies with
        // this iteration. Messages therefore name the long form even when the short one was typed.
        // With nothing left in the word, Take turns to the next word.
        return Take(*option, option->long_name,
                    rest.empty() ? std::nullopt : std::optional<std::string_view>(rest));
      }
      Take(*option, option->long_name, std::nullopt);
    }
  }

  // Settles the mode only after all words are read, so the order of options does not matter,
  // except for which complaint or conflicting pair is named.
  Mode Resolve() {
    if (!complaint_.empty()) {
      invocation_.complaint = std::move(complaint_);
      return Mode::kBadCommandLine;
    }
    // Help and version are looked for before the conflict test, so "--check --help" shows the help
    // and is no error.
    for (const Mode first : {Mode::kHelp, Mode::kVersion}) {
      if (std::any_of(asked_.begin(), asked_.end(),
                      [first](const auto& a) { return a.first == first; })) {
        return first;
      }
    }
    if (asked_.empty()) return Mode::kConvert;
    // Only the first two modes are named, in the order given: "-n --check --undo" complains about
    // '--dry-run' and '--check'.
    if (asked_.size() > 1) {
      invocation_.complaint = "'" + std::string(asked_[0].second) + "' and '" +
                              std::string(asked_[1].second) + "' cannot be given together";
      return Mode::kBadCommandLine;
    }
    return asked_.front().first;
  }

  const std::vector<std::string>& args_;
  std::span<const OptionSpec> options_;
  std::size_t next_ = 0;
  Invocation invocation_;
  std::string complaint_;
  std::vector<std::pair<Mode, std::string_view>> asked_;  // in the order first given
};

}  // namespace

std::span<const OptionSpec> ProgramOptions() {
  return kOptions;
}

Invocation ParseArguments(const std::vector<std::string>& args,
                          std::span<const OptionSpec> options) {
  return Parser(args, options).Parse();
}

}  // namespace dupsweep
