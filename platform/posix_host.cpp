#include "platform/host.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"

namespace dupsweep {

struct Host::Services {
  explicit Services(std::vector<std::string> args) : arguments(std::move(args)) {}
  std::vector<std::string> arguments;
  PosixSignals signals;  // first, so no signal goes uncaught while the rest is set up
  PosixConsole console;
  PosixConsole errors{2};
  std::unique_ptr<Keyboard> keyboard = MakePosixKeyboard();
  PosixClock clock;
  PosixFileSystem files;
  PosixDiagnostics diagnostics{console};
  Platform platform{console, *keyboard, clock, files, signals, diagnostics};
};

Host::Host(int argc, char** argv)
    : services_(new Services(std::vector<std::string>(argv + 1, argv + argc))) {}
Host::~Host() = default;

Platform& Host::platform() {
  return services_->platform;
}
Console& Host::errors() {
  return services_->errors;
}
const std::vector<std::string>& Host::arguments() const {
  return services_->arguments;
}

}  // namespace dupsweep
