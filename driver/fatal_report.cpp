#include "driver/fatal_report.h"

#include <string>

namespace dupsweep {

void ReportFatalError(Console& console, const FatalError& error) {
  console.LineEnd();
  console.Write("Error " + std::to_string(error.number));
  if (error.site != 0) console.Write(" at pgm-ctr: " + std::to_string(error.site));
  console.Flush();
}

}  // namespace dupsweep
