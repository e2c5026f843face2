// The print helpers of the dialogue: text and numbers by the wrap rule, line ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace dupsweep {

// The driver's console operations. PrintText and PrintNumber follow the wrap
// rule: a piece that would run past the right edge of the screen line, but
// fits on a whole line, starts on a new line; a longer piece is written where
// the cursor stands and runs on.
void PrintText(Console& console, std::string_view text);
// A sign position (blank or "-"), the digits, one blank: 1050 is " 1050 ".
void PrintNumber(Console& console, std::int64_t number);
void PrintLineEnd(Console& console);

}  // namespace dupsweep
