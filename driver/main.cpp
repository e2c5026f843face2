#include <memory>
#include <string>
#include <vector>

#include "driver/run_program.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  using namespace dupsweep;
  PosixSignals signals;
  PosixConsole console;
  const std::unique_ptr<Keyboard> keyboard = MakePosixKeyboard();
  PosixClock clock;
  PosixFileSystem files;
  PosixDiagnostics diagnostics(console);
  Platform platform{console, *keyboard, clock, files, signals, diagnostics};
  return RunProgram(std::vector<std::string>(argv + 1, argv + argc), platform);
}
