#pragma once

#include "platform/clock.h"

namespace dupsweep {

class PosixClock final : public Clock {
 public:
  TimeOfDay Now() override;
  std::uint64_t Milliseconds() override;
};

}  // namespace dupsweep
