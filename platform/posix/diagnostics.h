// Standard error on POSIX, unbuffered, each line below what the screen left open.
#pragma once

#include "platform/console.h"
#include "platform/diagnostics.h"

namespace dupsweep {

// Standard error, unbuffered. When it is the terminal the screen writes to,
// a line starts below whatever the screen left unfinished (the failure
// report ends without a line end).
class PosixDiagnostics final : public Diagnostics {
 public:
  explicit PosixDiagnostics(const Console& screen) : screen_(screen) {}
  void Line(std::string_view text) override;

 private:
  const Console& screen_;
};

}  // namespace dupsweep
