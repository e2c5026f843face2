#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"

namespace dupsweep {

// "Working on line: " and the number of the record in hand, on one row.
// On a terminal the row is repainted at most every kRepaintMs; elsewhere it is
// written once, by Settle, so a transcript holds the final screen only.
// Settle always paints the latest number.
class ProgressLine {
 public:
  static constexpr std::uint64_t kRepaintMs = 40;

  ProgressLine(Console& console, Clock& clock) : console_(console), clock_(clock) {}

  void Show(std::uint32_t line) {
    current_ = line;
    // Looking at the clock is cheap, but not free: only every 256th record.
    if (console_.IsTerminal() && (painted_ == 0 || (line & 0xFF) == 0)) MaybePaint();
  }
  void Settle();

 private:
  void MaybePaint();
  void Paint();

  Console& console_;
  Clock& clock_;
  std::uint32_t current_ = 0;
  std::uint32_t painted_ = 0;
  std::uint64_t painted_at_ = 0;
};

}  // namespace dupsweep
