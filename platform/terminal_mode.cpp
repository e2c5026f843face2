#include "platform/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace dupsweep {
namespace {

termios saved_mode;
volatile std::sig_atomic_t saved_fd = -1;

void RestoreAtExit() {
  RestoreTerminal();
}

}  // namespace

bool EnterRawMode(int fd) {
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return false;
  static const bool registered = (std::atexit(RestoreAtExit), true);
  (void)registered;
  saved_mode = mode;
  saved_fd = fd;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed before the prompt stay in the queue
  // and are read as the start of the answer, as a keyboard buffer keeps them.
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    saved_fd = -1;
    return false;
  }
  return true;
}

void RestoreTerminal() {
  const int fd = saved_fd;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &saved_mode);
  saved_fd = -1;
}

}  // namespace dupsweep
