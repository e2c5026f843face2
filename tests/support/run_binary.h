// Running the built program as a user would, with its output captured, on either system.
#pragma once

// Runs the built program as a user would: with arguments, in a working
// directory of the test's choosing, its standard input fed from bytes (or
// closed) and its standard output and error captured. One implementation per
// system.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::testing {

// Guards against a hung program: a run that takes longer is killed and the
// test fails, instead of blocking the suite.
inline constexpr std::chrono::seconds kRunLimit{60};

// How the program ends a line on this system: CR LF on Windows, as on DOS.
#ifdef _WIN32
inline constexpr std::string_view kSystemLineEnd = "\r\n";
#else
inline constexpr std::string_view kSystemLineEnd = "\n";
#endif

// The program under test.
std::string BinaryPath();

struct RunResult {
  std::string out;      // standard output, each of the system's line ends as LF
  std::string raw_out;  // standard output as written
  std::string err;      // standard error, its line ends as LF
  int exit_code = -1;   // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  bool timed_out = false;
};

// Runs the program in `cwd`. With `input` set, standard input is a pipe that
// delivers those bytes and then the end of input; without it, standard input
// is closed.
RunResult RunBinary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::optional<std::string>& input);

// A text with each of the system's line ends turned into LF, and back.
inline std::string WithLfLineEnds(std::string_view text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kSystemLineEnd.size()) == kSystemLineEnd) {
      lf += '\n';
      i += kSystemLineEnd.size();
    } else {
      lf += text[i++];
    }
  }
  return lf;
}
inline std::string WithSystemLineEnds(std::string_view text) {
  std::string system;
  for (const char c : text) {
    if (c == '\n') {
      system += kSystemLineEnd;
    } else {
      system += c;
    }
  }
  return system;
}

}  // namespace dupsweep::testing
