// The clock interface: the local time of day, and a steady count of milliseconds.
#pragma once

#include <cstdint>

namespace dupsweep {

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day.
  virtual TimeOfDay Now() = 0;
  // A steady count of milliseconds, for pacing screen updates.
  virtual std::uint64_t Milliseconds() = 0;
};

}  // namespace dupsweep
