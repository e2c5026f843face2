// The progress row painted at column one, no more often than kRepaintMs, and settled.
#include "screen/progress_line.h"

#include "screen/console_ops.h"

namespace dupsweep {

void ProgressLine::MaybePaint() {
  const std::uint64_t now = clock_.Milliseconds();
  if (painted_ != 0 && now - painted_at_ < kRepaintMs) return;
  painted_at_ = now;
  Paint();
}

void ProgressLine::Paint() {
  console_.ToColumnOne();
  PrintText(console_, "Working on line: ");
  PrintNumber(console_, current_);
  console_.Flush();
  painted_ = current_;
}

void ProgressLine::Settle() {
  if (current_ != 0 && current_ != painted_) Paint();
}

}  // namespace dupsweep
