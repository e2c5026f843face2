// The built program in a child process that the fault tests feed, signal and kill.
#pragma once

// The built program run in a child process, as the fault tests need it: in
// a working directory, with its standard input a pipe the test writes to at
// the moments it chooses (or a pseudo-terminal it types on), optionally
// under a file-size limit, and open to any signal while it runs.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::faults {

// A child still running this long after its start is killed and the test
// fails, instead of the suite hanging.
inline constexpr std::chrono::seconds kChildLimit{120};

// The program under test.
std::string ProgramPath();

// Why a child cannot run under an address-space limit in this build, or
// nullptr when it can: the address sanitizer's shadow memory (with either
// compiler) does not fit under one, nor does memcheck.
inline const char* NoAddressSpaceLimitHere() {
#if defined(__SANITIZE_ADDRESS__)
  return "the sanitizer's shadow memory does not fit under an address-space limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
#endif
  if (const char* valgrind = std::getenv("DUPSWEEP_TEST_VALGRIND"); valgrind && *valgrind) {
    return "memcheck does not run under an address-space limit";
  }
  return nullptr;
}

struct ChildOptions {
  std::vector<std::string> args;
  std::filesystem::path cwd;
  bool terminal = false;  // a pseudo-terminal instead of pipes
  // RLIMIT_FSIZE in bytes, as a shell's ulimit -f sets it; SIGXFSZ is left
  // at its default action.
  std::optional<std::uint64_t> file_size_limit = std::nullopt;
  // RLIMIT_AS in bytes: allocations past it fail.
  std::optional<std::uint64_t> address_space_limit = std::nullopt;
  // Standard descriptors the program starts without, as a shell's <&- or
  // >&- leaves them (pipes only).
  std::vector<int> closed_descriptors = {};
  // Standard output's pipe filled before the program starts, so that its
  // first write blocks until the test reads (pipes only).
  bool output_full = false;
};

class Child {
 public:
  explicit Child(const ChildOptions& options);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // To standard input: written into the pipe, or typed on the terminal.
  void Send(std::string_view bytes);
  // The end of the input (pipes only).
  void CloseInput();
  // Reads output until the text has appeared (that many times); false when
  // the program ended or the time ran out first.
  bool WaitForOutput(std::string_view text, int times = 1);
  // Terminal only: waits until the program has switched off the line
  // discipline's editing, so that typed keys reach its own line editor.
  bool WaitForRawMode();
  void Signal(int signal_number);
  pid_t pid() const { return pid_; }

  struct Exit {
    int code = -1;   // -1 when the program did not exit by itself
    int signal = 0;  // the signal that ended it
    bool timed_out = false;
  };
  // Waits for the end and collects the rest of the output.
  Exit Wait();

  // Standard output (on a terminal, everything the program wrote to it).
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  // The terminal's mode before the program started, and now.
  const termios& TerminalBefore() const { return before_; }
  termios TerminalNow() const;

 private:
  // Reads what arrives within the wait; the number of bytes read.
  std::size_t Pump(std::chrono::milliseconds wait);
  // Reads the rest of the output of a program that has ended.
  void Drain();
  bool Reap(bool block);

  pid_t pid_ = -1;
  int in_ = -1;      // pipe to its standard input, or the terminal's master
  int out_fd_ = -1;  // its standard output, or the terminal's master
  int err_fd_ = -1;
  int slave_ = -1;  // kept open, so the terminal's mode can be read afterwards
  bool terminal_ = false;
  std::string out_;
  std::string err_;
  termios before_{};
  std::chrono::steady_clock::time_point deadline_;
  std::optional<Exit> exit_;
};

struct Ran {
  Child::Exit exit;
  std::string out;
  std::string err;
};

// Runs the program to its end with the given input and then the end of
// input.
Ran RunProgram(const ChildOptions& options, std::string_view input = "y\n");

}  // namespace dupsweep::faults
