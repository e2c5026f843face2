// The report after a pass: the duplicates, the worst case, the times and "Done!".
#include "driver/run_report.h"

#include "screen/clock_text.h"
#include "screen/console_ops.h"

namespace dupsweep {

void PrintCounts(Console& console, std::uint32_t dupes, std::uint32_t worst_case,
                 bool show_no_dupes) {
  // With 0 duplicates and the default `show_no_dupes` the empty line is left out too, and the
  // worst case comes first. With 3, an empty line and "Dupe(s) found: 3" precede it.
  if (dupes != 0 || show_no_dupes) {
    PrintLineEnd(console);
    PrintText(console, "Dupe(s) found: ");
    PrintNumber(console, dupes);
    PrintLineEnd(console);
  }
  PrintText(console, "Worst case: ");
  PrintNumber(console, worst_case);
  PrintText(console, " disk accesses.");
  PrintLineEnd(console);
}

void PrintReport(Console& console, Clock& clock, const PassCounts& counts) {
  PrintLineEnd(console);
  PrintCounts(console, counts.DupeCount, counts.WorstCase);
  PrintText(console, "Started at ");
  PrintText(console, counts.StartTime);
  PrintText(console, ", Ended at ");
  // The clock is read only here, so the end time is when the report is printed.
  PrintText(console, ClockText(clock.Now()));
  PrintLineEnd(console);
  PrintText(console, "Done!");
  PrintLineEnd(console);
}

}  // namespace dupsweep
