#include "platform/host.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"

namespace dupsweep {

struct Host::Services {
  PosixSignals signals;  // first, so no signal goes uncaught while the rest is set up
  PosixConsole console;
  std::unique_ptr<Keyboard> keyboard = MakePosixKeyboard();
  PosixClock clock;
  PosixFileSystem files;
  PosixDiagnostics diagnostics{console};
  Platform platform{console, *keyboard, clock, files, signals, diagnostics};
};

Host::Host(int argc, char** argv)
    : services_(new Services), arguments_(argv + 1, argv + argc), platform_(&services_->platform) {}
Host::~Host() = default;

}  // namespace dupsweep
