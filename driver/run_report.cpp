#include "driver/run_report.h"

#include "driver/clock_text.h"
#include "driver/console_ops.h"

namespace dupsweep {

void PrintReport(Console& console, Clock& clock, const RunState& state) {
  PrintLineEnd(console);
  if (state.DupeCount != 0) {
    PrintLineEnd(console);
    PrintText(console, "Dupe(s) found: ");
    PrintNumber(console, state.DupeCount);
    PrintLineEnd(console);
  }
  PrintText(console, "Worst case: ");
  PrintNumber(console, state.WorstCase);
  PrintText(console, " disk accesses.");
  PrintLineEnd(console);
  PrintText(console, "Started at ");
  PrintText(console, state.StartTime);
  PrintText(console, ", Ended at ");
  PrintText(console, ClockText(clock.Now()));
  PrintLineEnd(console);
  PrintText(console, "Done!");
  PrintLineEnd(console);
}

}  // namespace dupsweep
