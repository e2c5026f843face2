#include <memory>

#include "driver/command_tail.h"
#include "driver/dupsweep.h"
#include "platform/posix_console.h"
#include "platform/posix_file_system.h"

int main(int argc, char** argv) {
  using namespace dupsweep;
  PosixSignals signals;
  PosixConsole console;
  const std::unique_ptr<Keyboard> keyboard = MakePosixKeyboard();
  PosixClock clock;
  PosixFileSystem files;
  Platform platform{console, *keyboard, clock, files, signals};
  return RunDupSweep(CommandTail(argc, argv), platform);
}
