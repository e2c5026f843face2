// The report after a pass: the duplicates, the worst case, the times and "Done!".
#pragma once

#include "driver/conversion_pass.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace dupsweep {

// The counts of a pass: an empty line and the duplicates (when there were
// any, or always with `show_no_dupes`), then the worst case.
void PrintCounts(Console& console, std::uint32_t dupes, std::uint32_t worst_case,
                 bool show_no_dupes = false);

// Ends the progress line and writes the summary: the duplicates (when there
// were any), the worst case, the start and end times, and "Done!".
void PrintReport(Console& console, Clock& clock, const PassCounts& counts);

}  // namespace dupsweep
