// The diagnostics interface: the "dupsweep: ..." lines on standard error.
#pragma once

#include <string_view>

namespace dupsweep {

// Where the program says what its screen output does not: what it did to
// put the disk back after a failure or a stop, and what the user is to do
// when it could not. Kept apart from the console, whose text is fixed.
class Diagnostics {
 public:
  virtual ~Diagnostics() = default;
  // One line of text; the line end is added. The real streams show each
  // control character and each byte outside UTF-8 as \xHH: a name in a
  // message never steers the terminal.
  virtual void Line(std::string_view text) = 0;
};

}  // namespace dupsweep
