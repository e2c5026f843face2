// The console's stop events remembered as the stop signals, with their exit codes.
#pragma once

#include "platform/interrupts.h"

namespace dupsweep {

// The console's stop events, caught through SetConsoleCtrlHandler and
// remembered as the stop signals are elsewhere, so the program ends the same
// way: Ctrl-C and Ctrl-Break as SIGINT (exit code 130), the console being
// closed as SIGHUP (129), logoff and shutdown as SIGTERM (143). A closing
// console ends the process once the handler returns, so the handler gives
// the program a few seconds to put its files in order first.
class Win32Interrupts final : public Interrupts {
 public:
  Win32Interrupts();
  ~Win32Interrupts() override;
  int Pending() const override;
};

namespace win32 {

// An event that is set when a stop event arrives, for waits to end on.
void* StopEvent();
// What the handler does for a console control event; true when it is one of
// the stop events.
bool OnConsoleControl(unsigned long control_event);

}  // namespace win32

}  // namespace dupsweep
