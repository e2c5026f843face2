// What the POSIX helpers that start the program share: argv, pipes, reads, exit status.
#pragma once

// What the POSIX helpers that start the program share: its argument vector,
// pipes, reads with a deadline and the decoding of its exit status.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "run_binary.h"

namespace dupsweep::testing::posix {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The argument vector of execv, kept alive by the strings it points into.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& args) : strings_{BinaryPath()} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  const char* path() const { return strings_.front().c_str(); }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// A test process started without one of its standard descriptors would hand
// out that number for a pipe and mix up the child's descriptors: give every
// missing one /dev/null first.
inline void EnsureStandardDescriptors() {
  static const bool done = [] {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
    }
    std::signal(SIGPIPE, SIG_IGN);  // a program that exits before reading its input
    return true;
  }();
  (void)done;
}

inline void MakePipe(std::array<int, 2>& fds) {
  if (pipe2(fds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

inline void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

inline int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Reads what is there; false at the end of the stream (or a pty whose other
// side has closed).
inline bool ReadInto(int fd, std::string& sink) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && errno == EINTR;
}

inline void DecodeStatus(int status, int& exit_code, int& signal_number) {
  if (WIFEXITED(status)) exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_number = WTERMSIG(status);
}

inline int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace dupsweep::testing::posix
