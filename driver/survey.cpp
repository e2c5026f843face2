#include "driver/survey.h"

#include <limits>

#include "driver/console_ops.h"
#include "driver/format_picture.h"
#include "driver/input_field.h"
#include "driver/sites.h"
#include "files/fatal_error.h"
#include "logrec/log_record.h"
#include "platform/error_map.h"
#include "rules/upper_case.h"

namespace dupsweep {

void MeasureLog(RecordFiles& files, RunState& state) {
  const int log = files.Open(state.LogFile, LogRecord::kLength, site::kMeasureOpen);
  state.LogSize = files.Size(log, site::kMeasureSize);
  const std::uint64_t records = state.LogSize / LogRecord::kLength;
  // Record numbers are 32-bit: a longer log cannot be numbered, let alone
  // converted, and is refused rather than cut short.
  if (records > std::numeric_limits<std::uint32_t>::max()) {
    Fail(dos_error::kBadRecordNumber, site::kMeasureSize);
  }
  state.LineCount = static_cast<std::uint32_t>(records);
  files.Close(log, site::kMeasureClose);
}

void PrintSurvey(Console& console, const RunState& state) {
  PrintText(console, "Old LOG file: ");
  PrintText(console, state.LogFile);
  PrintText(console, ", (");
  PrintNumber(console, state.LineCount);
  PrintText(console, " lines, ");
  PrintText(console, "Approx. ");
  PrintText(console, FormatPicture(state.LineCount / kLinesPerMinute));
  PrintText(console, " minute(s))");
  PrintLineEnd(console);
}

bool Confirm(Platform& platform) {
  return UpperCase(InputField(platform, "Do you want to proceed (y/N)")) == "Y";
}

}  // namespace dupsweep
