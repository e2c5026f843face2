// The built program on a pseudo-terminal, and the text screen its bytes paint.
#pragma once

// The built program on a pseudo-terminal, with keys typed into it and the
// screen read back (POSIX only).

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run_binary.h"

namespace dupsweep::e2e {

using testing::kRunLimit;

// A text screen fed by the bytes a program writes to a terminal: printable
// bytes at the cursor, CR, LF and BS move it; lines wrap at the width.
class Screen {
 public:
  explicit Screen(int columns) : columns_(columns) {}
  void Feed(const std::string& bytes);
  // The rows from the top, each holding what was written to it.
  const std::vector<std::string>& rows() const { return rows_; }
  // A row without the blanks at its end; "" past the last row.
  std::string Row(std::size_t index) const;
  // The index of the first row that starts with `prefix`, if any.
  std::optional<std::size_t> FindRow(const std::string& prefix) const;

 private:
  int columns_;
  std::vector<std::string> rows_{std::string()};
  std::size_t row_ = 0;
  std::size_t column_ = 0;
};

// One run of the program on a pseudo-terminal. The program runs under a small
// monitor process that owns the terminal session: it records the terminal's
// mode before the program starts and after it has ended, so a test can tell
// whether the program restored it.
class PtySession {
 public:
  // `typed_ahead`: keys typed before the program starts, while the terminal
  // is still in its own (canonical) mode; the program is started only once
  // the terminal has taken them in. `stdout_file`: when given, standard
  // output goes to this file instead (standard input and standard error
  // stay on the terminal).
  PtySession(const std::vector<std::string>& args, const std::filesystem::path& cwd,
             unsigned short rows = 24, unsigned short columns = 80,
             const std::string& typed_ahead = "", const std::filesystem::path& stdout_file = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes, then pauses briefly so the program reads them on their own.
  void Type(const std::string& keys,
            std::chrono::milliseconds pause = std::chrono::milliseconds(30));
  // Reads the screen until `text` has appeared in the bytes written from
  // offset `from` on.
  bool WaitForOutput(const std::string& text, std::size_t from = 0);
  // Waits until the program has put the terminal into its own (raw) mode,
  // after which typed keys reach its line editor.
  bool WaitForRawMode();
  // Waits until the program has stopped (job control), reading its output
  // meanwhile.
  bool WaitForStop();
  // The terminal's mode as it is now.
  termios ModeNow() const;
  // Sends a signal to the program itself.
  void Signal(int signal_number);

  struct Result {
    std::string bytes;  // everything the program wrote to the terminal
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
    termios mode_before{};
    termios mode_after{};
  };
  // Waits for the program to end and collects the rest of its output.
  Result Finish();

  const std::string& bytes() const { return bytes_; }

 private:
  bool Drain(std::chrono::milliseconds wait);
  bool PastDeadline() const;

  int master_ = -1;
  int report_ = -1;  // the monitor's report pipe
  pid_t monitor_ = -1;
  pid_t program_ = -1;
  std::string bytes_;
  std::chrono::steady_clock::time_point deadline_;
  bool finished_ = false;
};

}  // namespace dupsweep::e2e
