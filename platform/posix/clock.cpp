// The POSIX clock: local time from CLOCK_REALTIME, milliseconds from CLOCK_MONOTONIC.
#include "platform/posix/clock.h"

#include <time.h>

namespace dupsweep {

TimeOfDay PosixClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(ts.tv_nsec / 10'000'000)};
}

std::uint64_t PosixClock::Milliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 +
         static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

}  // namespace dupsweep
