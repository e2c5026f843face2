// The terminal's raw mode, its restore from a handler or at exit, and Ctrl-Z handled.
#include "platform/posix/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace dupsweep {
namespace {

termios saved_mode;
termios raw_mode;
volatile std::sig_atomic_t saved_fd = -1;
volatile std::sig_atomic_t redraw_pending = 0;
// Whether the stop and continue handlers below are in place, and what they
// replaced.
bool handling_stops = false;
struct sigaction previous_stop;
struct sigaction previous_continue;

void RestoreAtExit() {
  RestoreTerminal();
}

// Ctrl-Z while the line is edited: the terminal gets its own mode back before
// the program stops, as a shell expects of a stopped job. When the program is
// continued, it takes raw mode again and has the line shown anew.
extern "C" void StopWithTerminalRestored(int) {
  const int saved_errno = errno;
  if (const int fd = saved_fd; fd >= 0) tcsetattr(fd, TCSANOW, &saved_mode);
  struct sigaction stop_now {};
  stop_now.sa_handler = SIG_DFL;
  sigemptyset(&stop_now.sa_mask);
  struct sigaction mine;
  sigaction(SIGTSTP, &stop_now, &mine);
  sigset_t stop_signal;
  sigemptyset(&stop_signal);
  sigaddset(&stop_signal, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop_signal, nullptr);
  raise(SIGTSTP);  // the program stops here until it is continued
  sigprocmask(SIG_BLOCK, &stop_signal, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  if (const int fd = saved_fd; fd >= 0) tcsetattr(fd, TCSANOW, &raw_mode);
  redraw_pending = 1;
  errno = saved_errno;
}

// Continued after any stop (also one that could not be caught): whoever had
// the terminal meanwhile may have changed its mode and the screen.
extern "C" void TakeTerminalBack(int) {
  const int saved_errno = errno;
  if (const int fd = saved_fd; fd >= 0) tcsetattr(fd, TCSANOW, &raw_mode);
  redraw_pending = 1;
  errno = saved_errno;
}

void HandleStops() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the waiting read returns, to redraw
  sigaction(SIGTSTP, nullptr, &previous_stop);
  sigaction(SIGCONT, nullptr, &previous_continue);
  // A program started with stops ignored (no job control) keeps them so.
  if (previous_stop.sa_handler != SIG_IGN) {
    action.sa_handler = StopWithTerminalRestored;
    sigaction(SIGTSTP, &action, nullptr);
  }
  action.sa_handler = TakeTerminalBack;
  sigaction(SIGCONT, &action, nullptr);
  handling_stops = true;
}

}  // namespace

bool EnterRawMode(int fd) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return false;
  static const bool registered = (std::atexit(RestoreAtExit), true);
  (void)registered;
  saved_mode = mode;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  raw_mode = mode;
  saved_fd = fd;
  // TCSANOW, not TCSAFLUSH: keys typed before the prompt stay in the queue
  // and are read as the start of the answer, as a keyboard buffer keeps them.
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    saved_fd = -1;
    return false;
  }
  if (!handling_stops) HandleStops();
  return true;
}

void RestoreTerminal() {
  const int fd = saved_fd;
  if (fd < 0) return;
  saved_fd = -1;
  tcsetattr(fd, TCSANOW, &saved_mode);
  if (handling_stops) {
    sigaction(SIGTSTP, &previous_stop, nullptr);
    sigaction(SIGCONT, &previous_continue, nullptr);
    handling_stops = false;
  }
}

bool TakeRedraw() {
  const bool pending = redraw_pending != 0;
  redraw_pending = 0;
  return pending;
}

}  // namespace dupsweep
