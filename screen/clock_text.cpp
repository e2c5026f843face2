// A time of day as "HH:MM:SS", rounded from the hundredths.
#include "screen/clock_text.h"

#include <cstdio>

namespace dupsweep {

std::string ClockText(const TimeOfDay& time) {
  int total = (time.hour * 60 + time.minute) * 60 + time.second + (time.hundredths >= 50 ? 1 : 0);
  total %= 24 * 60 * 60;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", total / 3600, total / 60 % 60, total % 60);
  return text;
}

}  // namespace dupsweep
