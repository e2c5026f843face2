// The Windows host: the arguments from the wide command line, and the services built.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/win32/clock.h"
#include "platform/win32/console.h"
#include "platform/win32/diagnostics.h"
#include "platform/win32/file_system.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/text.h"

namespace dupsweep {
namespace {

// The arguments as the user typed them, whatever the ANSI code page: the
// wide command line, split by the system's rules, in UTF-8, without the
// program's name.
std::vector<std::string> WideArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace

struct Host::Services {
  Win32Interrupts interrupts;  // first, so no stop event goes uncaught
  Win32Console console;
  Win32Console errors{Win32Console::Stream::kError};  // the diagnostics' own
  std::unique_ptr<Keyboard> keyboard = MakeWin32Keyboard();
  Win32Clock clock;
  Win32FileSystem files;
  Win32Diagnostics diagnostics{console, errors};
  Platform platform{console, *keyboard, clock, files, interrupts, diagnostics};
};

Host::Host(int, char**)
    : services_(new Services), arguments_(WideArguments()), platform_(&services_->platform) {
  // Typed at the console while standard output goes elsewhere: the prompt
  // is shown on the console as well, through standard error.
  DWORD mode = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) &&
      !services_->console.IsTerminal() && services_->errors.IsTerminal()) {
    services_->console.SetPromptEcho(&services_->errors);
  }
}
Host::~Host() = default;

}  // namespace dupsweep
