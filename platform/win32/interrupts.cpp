// The console's stop events caught and remembered as signals, with time to tidy up.
#include "platform/win32/interrupts.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/console_mode.h"

namespace dupsweep {
namespace {

// The numbers of the signals the events stand for.
constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;
// How long a closing console waits for the program: the system ends the
// process after about five seconds anyway.
constexpr DWORD kCloseGraceMs = 4500;

std::atomic<int> pending_signal{0};

HANDLE TheStopEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI HandleControl(DWORD control_event) {
  if (!win32::OnConsoleControl(control_event)) return FALSE;
  if (control_event == CTRL_C_EVENT || control_event == CTRL_BREAK_EVENT) return TRUE;
  // The process ends when this returns: the screen gets its modes back now,
  // and the program has until then to reach its end.
  win32::RestoreConsoleModes();
  Sleep(kCloseGraceMs);
  return TRUE;
}

}  // namespace

namespace win32 {

void* StopEvent() {
  return TheStopEvent();
}

bool OnConsoleControl(unsigned long control_event) {
  int signal = 0;
  switch (control_event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal = kInterrupt;
      break;
    case CTRL_CLOSE_EVENT:
      signal = kHangUp;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      signal = kTerminate;
      break;
    default:
      return false;
  }
  int none = 0;
  pending_signal.compare_exchange_strong(none, signal);
  SetEvent(TheStopEvent());
  return true;
}

}  // namespace win32

Win32Interrupts::Win32Interrupts() {
  TheStopEvent();
  SetConsoleCtrlHandler(HandleControl, TRUE);
}

Win32Interrupts::~Win32Interrupts() {
  SetConsoleCtrlHandler(HandleControl, FALSE);
}

int Win32Interrupts::Pending() const {
  return pending_signal.load();
}

}  // namespace dupsweep
