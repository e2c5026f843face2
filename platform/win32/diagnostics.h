// Standard error on Windows, each line below what the screen left open.
#pragma once

#include "platform/console.h"
#include "platform/diagnostics.h"

namespace dupsweep {

// Standard error, written out line by line through its own console (so a
// console shows every character). When it is the console the screen writes
// to, a line starts below whatever the screen left unfinished (the failure
// report ends without a line end).
class Win32Diagnostics final : public Diagnostics {
 public:
  Win32Diagnostics(const Console& screen, Console& errors) : screen_(screen), errors_(errors) {}
  void Line(std::string_view text) override;

 private:
  const Console& screen_;
  Console& errors_;
};

}  // namespace dupsweep
