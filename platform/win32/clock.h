// The Windows clock: the local time of day and the tick count.
#pragma once

#include "platform/clock.h"

namespace dupsweep {

// The local time of day as Windows keeps it, and its tick count.
class Win32Clock final : public Clock {
 public:
  TimeOfDay Now() override;
  std::uint64_t Milliseconds() override;
};

}  // namespace dupsweep
