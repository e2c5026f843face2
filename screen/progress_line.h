// The "Working on line:" row a pass shows while it reads the log.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"

namespace dupsweep {

// "Working on line: " and the number of the record in hand, on one row.
// On a terminal the row is repainted at most every kRepaintMs; elsewhere it is
// written once, by Settle, so a transcript holds the final screen only.
// Settle always paints the latest number. A pass that reads the log more
// than once shows one count through all its readings, so that the number
// only grows (each text covers the one before it) and the last record of the
// last reading shows the log's last record, as a single reading does.
class ProgressLine {
 public:
  static constexpr std::uint64_t kRepaintMs = 40;

  ProgressLine(Console& console, Clock& clock) : console_(console), clock_(clock) {}

  // The log of `records` records is read `readings` times; Show then
  // counts through record `line` of each reading, NextReading between them.
  void ReadsEachRecord(std::uint32_t readings, std::uint32_t records) {
    readings_ = readings == 0 ? 1 : readings;
    records_ = records;
    done_ = 0;
  }
  void NextReading() { done_ += records_; }

  void Show(std::uint32_t line) {
    current_ = readings_ == 1
                   ? line
                   : static_cast<std::uint32_t>((done_ + line + readings_ - 1) / readings_);
    // Looking at the clock is cheap, but not free: only every 256th record.
    if (console_.IsTerminal() && (painted_ == 0 || (line & 0xFF) == 0)) MaybePaint();
  }
  // The same for the first record of a block of many, handled at once: the
  // clock is looked at for every block.
  void ShowBlock(std::uint32_t line) {
    Show(line);
    if (console_.IsTerminal()) MaybePaint();
  }
  void Settle();

 private:
  void MaybePaint();
  void Paint();

  Console& console_;
  Clock& clock_;
  std::uint32_t readings_ = 1;
  std::uint32_t records_ = 0;
  std::uint64_t done_ = 0;  // records of the readings before this one
  std::uint32_t current_ = 0;
  std::uint32_t painted_ = 0;
  std::uint64_t painted_at_ = 0;
};

}  // namespace dupsweep
