// The Windows clock: GetLocalTime and the tick count.
#include "platform/win32/clock.h"

#include <windows.h>

namespace dupsweep {

TimeOfDay Win32Clock::Now() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return TimeOfDay{local.wHour, local.wMinute, local.wSecond, local.wMilliseconds / 10};
}

std::uint64_t Win32Clock::Milliseconds() {
  return GetTickCount64();
}

}  // namespace dupsweep
