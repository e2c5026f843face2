// Standard output on POSIX: its width from the terminal, its bytes buffered.
#include "platform/posix/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace dupsweep {
namespace {

constexpr int kDefaultWidth = 80;
constexpr std::size_t kBufferLimit = 16 * 1024;

}  // namespace

PosixConsole::PosixConsole(int fd) : fd_(fd), is_terminal_(isatty(fd) == 1), width_(kDefaultWidth) {
  winsize ws{};
  if (is_terminal_ && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) width_ = ws.ws_col;
}

PosixConsole::~PosixConsole() {
  Flush();
}

void PosixConsole::Emit(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kBufferLimit) Flush();
}

void PosixConsole::Flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // a closed or broken standard output: nothing more can be shown
    }
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

}  // namespace dupsweep
