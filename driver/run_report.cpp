#include "driver/run_report.h"

#include "driver/clock_text.h"
#include "driver/console_ops.h"

namespace dupsweep {

void PrintReport(Console& console, Clock& clock, const PassCounts& counts) {
  PrintLineEnd(console);
  if (counts.DupeCount != 0) {
    PrintLineEnd(console);
    PrintText(console, "Dupe(s) found: ");
    PrintNumber(console, counts.DupeCount);
    PrintLineEnd(console);
  }
  PrintText(console, "Worst case: ");
  PrintNumber(console, counts.WorstCase);
  PrintText(console, " disk accesses.");
  PrintLineEnd(console);
  PrintText(console, "Started at ");
  PrintText(console, counts.StartTime);
  PrintText(console, ", Ended at ");
  PrintText(console, ClockText(clock.Now()));
  PrintLineEnd(console);
  PrintText(console, "Done!");
  PrintLineEnd(console);
}

}  // namespace dupsweep
