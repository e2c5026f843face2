// The POSIX host: standard descriptors made safe, then the services built.
#include "platform/host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/clock.h"
#include "platform/posix/console.h"
#include "platform/posix/diagnostics.h"
#include "platform/posix/file_system.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/keyboard.h"

namespace dupsweep {
namespace {

// Exit code of a start-up that cannot make its standard streams safe.
constexpr int kStartUpFailure = 2;

// A standard descriptor left closed by whoever started the program would be
// the number the next open hands out: the log, opened for reading, would
// become standard input, and the screen's text or a diagnostic would be
// written into a file. So each closed one gets the null device, before
// anything else is opened.
void OpenNullOnClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null == fd) continue;
    if (null >= 0) close(null);
    _exit(kStartUpFailure);  // nothing can be opened safely
  }
}

}  // namespace

struct Host::Services {
  PosixInterrupts interrupts;  // first, so no signal goes uncaught while the rest is set up
  PosixConsole console;
  PosixConsole prompt_echo{2};
  std::unique_ptr<Keyboard> keyboard = MakePosixKeyboard();
  PosixClock clock;
  PosixFileSystem files;
  PosixDiagnostics diagnostics{console};
  Platform platform{console, *keyboard, clock, files, interrupts, diagnostics};
};

Host::Host(int argc, char** argv) : arguments_(argv + 1, argv + argc) {
  OpenNullOnClosedStandardDescriptors();  // before any service opens anything
  services_.reset(new Services);
  platform_ = &services_->platform;
  // Typed at a terminal while standard output goes elsewhere: the prompt is
  // shown on the terminal as well, through standard error.
  if (isatty(0) == 1 && !services_->console.IsTerminal() && services_->prompt_echo.IsTerminal()) {
    services_->console.SetPromptEcho(&services_->prompt_echo);
  }
}
Host::~Host() = default;

}  // namespace dupsweep
