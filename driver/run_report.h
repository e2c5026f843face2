#pragma once

#include "driver/conversion_pass.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace dupsweep {

// Ends the progress line and writes the summary: the duplicates (when there
// were any), the worst case, the start and end times, and "Done!".
void PrintReport(Console& console, Clock& clock, const PassCounts& counts);

}  // namespace dupsweep
