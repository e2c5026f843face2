// A value in the picture "###.##", as the survey's estimates show it.
#pragma once

#include <string>

namespace dupsweep {

// The picture "###.##": the value rounded to hundredths, the integer part
// right-aligned in three places ("0" when it is zero), a period and two
// decimals. An integer part of four or more digits is written after a "%",
// with no blanks.
std::string FormatPicture(double value);

}  // namespace dupsweep
