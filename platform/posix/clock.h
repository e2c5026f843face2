// The POSIX clock: local time of day and a monotonic count of milliseconds.
#pragma once

#include "platform/clock.h"

namespace dupsweep {

class PosixClock final : public Clock {
 public:
  TimeOfDay Now() override;
  std::uint64_t Milliseconds() override;
};

}  // namespace dupsweep
