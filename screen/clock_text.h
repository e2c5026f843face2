// A time of day as "HH:MM:SS", rounded from the hundredths.
#pragma once

#include <string>

#include "platform/clock.h"

namespace dupsweep {

// "HH:MM:SS", the seconds rounded from the hundredths (50 and more go up,
// carrying into minutes and hours; 23:59:59.50 shows as 00:00:00).
std::string ClockText(const TimeOfDay& time);

}  // namespace dupsweep
