// A value in the picture "###.##", as the survey's estimates show it.
#include "screen/format_picture.h"

#include <cmath>
#include <cstdint>

namespace dupsweep {

std::string FormatPicture(double value) {
  const auto cents = static_cast<std::uint64_t>(std::floor(value * 100.0 + 0.5));
  const std::string whole = std::to_string(cents / 100);
  const std::uint64_t fraction = cents % 100;
  const std::string decimals = {static_cast<char>('0' + fraction / 10),
                                static_cast<char>('0' + fraction % 10)};
  if (whole.size() > 3) return "%" + whole + "." + decimals;
  return std::string(3 - whole.size(), ' ') + whole + "." + decimals;
}

}  // namespace dupsweep
