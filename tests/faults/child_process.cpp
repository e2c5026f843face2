// The program as a child process for the fault tests: pipes, limits, signals, reaping.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace dupsweep::faults {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A test started without one of its standard descriptors would hand that
// number out for a pipe and mix up the child's descriptors.
void PrepareParent() {
  static const bool done = [] {
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
    }
    std::signal(SIGPIPE, SIG_IGN);  // a child that ends before it reads its input
    return true;
  }();
  (void)done;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// In the child, after fork: limits and signals as asked, then the program.
[[noreturn]] void Exec(const ChildOptions& options, std::vector<char*>& argv) {
  if (chdir(options.cwd.c_str()) != 0) _exit(126);
  if (options.file_size_limit) {
    const rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    // SIGXFSZ keeps its default action, which would end the program: the
    // program itself must ignore it, so that the write fails instead.
    std::signal(SIGXFSZ, SIG_DFL);
  }
  if (options.address_space_limit) {
    const rlimit limit{*options.address_space_limit, *options.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  }
  std::signal(SIGPIPE, SIG_DFL);
  for (const int fd : options.closed_descriptors) close(fd);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

std::string ProgramPath() {
  return DUPSWEEP_BINARY;
}

Child::Child(const ChildOptions& options)
    : terminal_(options.terminal), deadline_(Clock::now() + kChildLimit) {
  PrepareParent();
  std::vector<std::string> strings;
  // tests/valgrind.sh runs the program under memcheck too: any error it
  // finds turns the exit code into 99 and shows on standard error.
  if (const char* valgrind = std::getenv("DUPSWEEP_TEST_VALGRIND"); valgrind && *valgrind) {
    strings = {valgrind, "--quiet", "--error-exitcode=99", "--leak-check=full",
               "--errors-for-leak-kinds=definite,indirect"};
    // memcheck will not start without a standard error of its own; its
    // findings still show in the exit code.
    const auto& closed = options.closed_descriptors;
    if (std::find(closed.begin(), closed.end(), 2) != closed.end()) {
      strings.push_back("--log-file=/dev/null");
    }
  }
  strings.push_back(ProgramPath());
  strings.insert(strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  if (terminal_) {
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master, &slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    tcgetattr(slave_, &before_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave_, fd);
      Exec(options, argv);
    }
    in_ = master;
    out_fd_ = master;
    return;
  }

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed");
  }
  if (options.output_full) {
    // The flags belong to the pipe, which the program shares: blocking again
    // before it starts.
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    for (std::size_t size : {filler.size(), std::size_t{1}}) {  // to the last byte
      while (write(out[1], filler.data(), size) > 0) {
      }
    }
    fcntl(out[1], F_SETFL, 0);
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    Exec(options, argv);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
}

Child::~Child() {
  if (!exit_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  if (in_ != out_fd_) CloseFd(in_);
  CloseFd(out_fd_);
  CloseFd(err_fd_);
  CloseFd(slave_);
}

void Child::Send(std::string_view bytes) {
  while (!bytes.empty() && in_ >= 0) {
    const ssize_t n = write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program no longer reads
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Child::CloseInput() {
  if (!terminal_) CloseFd(in_);
}

std::size_t Child::Pump(milliseconds wait) {
  std::vector<pollfd> fds;
  for (const int fd : {out_fd_, err_fd_}) {
    if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  }
  if (fds.empty() || poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return 0;
  std::size_t got = 0;
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    char buffer[65536];
    const ssize_t n = read(p.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      (p.fd == err_fd_ ? err_ : out_).append(buffer, static_cast<std::size_t>(n));
      got += static_cast<std::size_t>(n);
    } else if (p.fd == err_fd_) {
      CloseFd(err_fd_);
    } else {
      if (in_ == out_fd_) in_ = -1;
      CloseFd(out_fd_);
    }
  }
  return got;
}

void Child::Drain() {
  // Pipes end once the program has gone; a terminal whose slave this
  // process still holds never does, so it is read until it falls quiet.
  const auto until = Clock::now() + std::chrono::seconds(5);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < until) {
    if (Pump(milliseconds(50)) == 0 && terminal_) break;
  }
}

bool Child::Reap(bool block) {
  if (exit_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  exit_ = e;
  return true;
}

bool Child::WaitForOutput(std::string_view text, int times) {
  auto seen = [&] {
    int found = 0;
    for (auto at = out_.find(text); at != std::string::npos; at = out_.find(text, at + 1)) {
      if (++found == times) return true;
    }
    return false;
  };
  while (!seen()) {
    if (Reap(false)) {
      Drain();
      return seen();
    }
    if (Clock::now() >= deadline_) return false;
    Pump(milliseconds(10));
  }
  return true;
}

bool Child::WaitForRawMode() {
  while (terminal_) {
    termios mode{};
    if (tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
    if (Reap(false) || Clock::now() >= deadline_) return false;
    Pump(milliseconds(5));
  }
  return false;
}

void Child::Signal(int signal_number) {
  if (!exit_ && pid_ > 0) kill(pid_, signal_number);
}

Child::Exit Child::Wait() {
  bool timed_out = false;
  while (!Reap(false)) {
    if (Clock::now() >= deadline_) {
      timed_out = true;
      kill(pid_, SIGKILL);
      Reap(true);
      break;
    }
    if (out_fd_ < 0 && err_fd_ < 0) {
      Reap(true);  // no output can come: only the end is left to wait for
    } else {
      Pump(milliseconds(20));
    }
  }
  Drain();
  Exit e = *exit_;
  e.timed_out = timed_out;
  if (timed_out) e.code = -1;
  return e;
}

termios Child::TerminalNow() const {
  termios mode{};
  if (slave_ >= 0) tcgetattr(slave_, &mode);
  return mode;
}

Ran RunProgram(const ChildOptions& options, std::string_view input) {
  Child child(options);
  child.Send(input);
  child.CloseInput();
  const Child::Exit exit = child.Wait();
  return {exit, child.out(), child.err()};
}

}  // namespace dupsweep::faults
