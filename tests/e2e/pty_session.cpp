// The program run on a pseudo-terminal: the child started, keys typed, the screen read.
#include "pty_session.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "posix_process.h"

namespace dupsweep::e2e {
namespace {

using namespace testing::posix;

// Reads exactly `size` bytes from a pipe before the deadline.
bool ReadExactly(int fd, void* data, std::size_t size, Clock::time_point deadline) {
  auto* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    pollfd p{fd, POLLIN, 0};
    // The wait is worked out anew each round, so many short reads together still end at the one
    // deadline.
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
    const ssize_t n = read(fd, out + done, size - done);
    // End of file: no writer is left, so the missing bytes can never come.
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Repeats after short writes and interrupted calls. Any other failure ends it silently, so a
// caller learns of it only by what the reader misses.
void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* in = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, in, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    in += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

// Replays output on a grid that only grows downward. A line feed keeps the column, so only a
// carriage return goes back to the left edge; control bytes not handled here are dropped, and each
// byte from 0x80 up takes a cell of its own.
void Screen::Feed(const std::string& bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      if (++row_ == rows_.size()) rows_.emplace_back();
    } else if (c == '\b') {
      if (column_ > 0) --column_;
    } else if (byte >= 0x20 && byte != 0x7F) {
      // The wrap waits for the next printable byte: with 80 columns, the 80th character leaves
      // column_ at 80, and a carriage return then still goes to the start of the same row.
      if (column_ >= static_cast<std::size_t>(columns_)) {
        column_ = 0;
        if (++row_ == rows_.size()) rows_.emplace_back();
      }
      std::string& row = rows_[row_];
      if (row.size() <= column_) row.resize(column_ + 1, ' ');
      row[column_++] = c;
    }
  }
}

std::string Screen::Row(std::size_t index) const {
  if (index >= rows_.size()) return {};
  const std::string& row = rows_[index];
  // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is empty.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

std::optional<std::size_t> Screen::FindRow(const std::string& prefix) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].rfind(prefix, 0) == 0) return i;
  }
  return std::nullopt;
}

PtySession::PtySession(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                       unsigned short rows, unsigned short columns, const std::string& typed_ahead,
                       const std::filesystem::path& stdout_file)
    : deadline_(Clock::now() + kRunLimit) {
  EnsureStandardDescriptors();
  Argv argv(args);
  const std::string dir = cwd.string();
  const std::string out = stdout_file.string();
  std::array<int, 2> report{-1, -1};
  MakePipe(report);
  std::array<int, 2> go{-1, -1};
  MakePipe(go);
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;

  // The child is a monitor rather than the program itself: it outlives the program, and so can
  // report its exit status and the terminal modes before and after it.
  monitor_ = forkpty(&master_, nullptr, nullptr, &size);
  if (monitor_ < 0) throw std::runtime_error("forkpty failed");
  if (monitor_ == 0) {
    // The monitor: session leader on the terminal, parent of the program.
    close(report[0]);
    close(go[1]);
    termios before{}, after{};
    tcgetattr(0, &before);
    char start = 0;
    // Holds the program back until the parent sends its byte; if the parent closes the pipe
    // without one, nothing is started.
    if (read(go[0], &start, 1) != 1) _exit(125);
    close(go[0]);
    const pid_t program = fork();
    if (program == 0) {
      // A job of its own in the foreground, as a shell starts one: its group
      // has its parent outside it in the same session, so that a stop signal
      // stops it, and keys such as Ctrl-C reach it alone.
      setpgid(0, 0);
      // Taking the foreground from a background group raises SIGTTOU, which would stop the child
      // here. The default is restored because an ignored signal stays ignored across execv.
      std::signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, getpid());
      std::signal(SIGTTOU, SIG_DFL);
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (!out.empty()) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
        close(fd);
      }
      execv(argv.path(), argv.get());
      _exit(127);
    }
    // Set on both sides of the fork, so the group exists whichever process runs first.
    if (program > 0) setpgid(program, program);
    // Only after the fork, or the program would inherit the ignored signals.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    WriteAll(report[1], &program, sizeof program);
    const int status = program > 0 ? WaitFor(program) : 0;
    tcgetattr(0, &after);
    // Finish reads these three in this same order, after the constructor has taken the process id.
    WriteAll(report[1], &status, sizeof status);
    WriteAll(report[1], &before, sizeof before);
    WriteAll(report[1], &after, sizeof after);
    _exit(0);
  }
  // With this copy open, report_ would never reach end of file if the monitor died.
  close(report[1]);
  close(go[0]);
  report_ = report[0];
  if (!typed_ahead.empty()) {
    // The terminal echoes what it has taken in; only then may the program
    // start, or it could find the keys still on their way.
    WriteAll(master_, typed_ahead.data(), typed_ahead.size());
    // The terminal turns a typed carriage return into a line feed, so that is what its echo ends
    // in.
    const std::string last(1, typed_ahead.back() == '\r' ? '\n' : typed_ahead.back());
    WaitForOutput(last);
  }
  const char start = 1;
  WriteAll(go[1], &start, 1);
  close(go[1]);
  if (!ReadExactly(report_, &program_, sizeof program_, deadline_)) program_ = -1;
}

PtySession::~PtySession() {
  if (!finished_) {
    // The test matters: kill with -1 would signal every process it may reach.
    if (program_ > 0) kill(program_, SIGKILL);
    kill(monitor_, SIGKILL);
    WaitFor(monitor_);
  }
  CloseIfOpen(master_);
  CloseIfOpen(report_);
}

bool PtySession::PastDeadline() const {
  return Clock::now() >= deadline_;
}

// Polls at least once, even with no wait, and gives false once the terminal can no longer be read.
bool PtySession::Drain(milliseconds wait) {
  const auto until = Clock::now() + wait;
  do {
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMs(until));
    if (ready > 0 && !ReadInto(master_, bytes_)) return false;
  } while (Clock::now() < until);
  return true;
}

void PtySession::Type(const std::string& keys, milliseconds pause) {
  WriteAll(master_, keys.data(), keys.size());
  Drain(pause);
}

bool PtySession::WaitForOutput(const std::string& text, std::size_t from) {
  while (bytes_.find(text, from) == std::string::npos) {
    if (PastDeadline() || !Drain(milliseconds(20))) {
      // The last read may have brought the text just before the end, so look once more.
      return bytes_.find(text, from) != std::string::npos;
    }
  }
  return true;
}

bool PtySession::WaitForRawMode() {
  while (true) {
    termios mode{};
    // On a pseudo-terminal the master reports the mode of the program's side.
    if (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
    if (PastDeadline() || !Drain(milliseconds(10))) return false;
  }
}

termios PtySession::ModeNow() const {
  termios mode{};
  tcgetattr(master_, &mode);
  return mode;
}

bool PtySession::WaitForStop() {
  const std::string stat = "/proc/" + std::to_string(program_) + "/stat";
  while (true) {
    std::ifstream in(stat);
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may hold some itself, so the last one counts: in
    // "12 (a) b) T 1" the state is two places after it.
    const auto paren = line.rfind(')');
    if (paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] == 'T') {
      return true;
    }
    if (PastDeadline() || !Drain(milliseconds(10))) return false;
  }
}

void PtySession::Signal(int signal_number) {
  if (program_ > 0) kill(program_, signal_number);
}

PtySession::Result PtySession::Finish() {
  Result result;
  // Reading goes on until the terminal closes, as a program facing a full terminal buffer would
  // block and never exit.
  while (Drain(milliseconds(20))) {
    if (!PastDeadline()) continue;
    if (result.timed_out) break;
    result.timed_out = true;
    Signal(SIGKILL);
    // The killed program gets five seconds more to close the terminal; a second expiry leaves the
    // loop.
    deadline_ = Clock::now() + std::chrono::seconds(5);
  }
  int status = 0;
  const auto report_deadline = Clock::now() + std::chrono::seconds(5);
  const bool reported =
      ReadExactly(report_, &status, sizeof status, report_deadline) &&
      ReadExactly(report_, &result.mode_before, sizeof result.mode_before, report_deadline) &&
      ReadExactly(report_, &result.mode_after, sizeof result.mode_after, report_deadline);
  if (reported) DecodeStatus(status, result.exit_code, result.signal);
  if (result.timed_out) result.exit_code = -1;
  WaitFor(monitor_);
  // Keeps the destructor from signalling process ids that are already reaped.
  finished_ = true;
  result.bytes = bytes_;
  return result;
}

}  // namespace dupsweep::e2e
