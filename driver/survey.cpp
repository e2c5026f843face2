// Every run's first steps after start-up: the log measured and surveyed, then the prompt.
#include "driver/survey.h"

#include <limits>
#include <optional>

#include "driver/exit_codes.h"
#include "driver/sites.h"
#include "driver/stale_outputs.h"
#include "driver/warnings.h"
#include "files/fatal_error.h"
#include "files/record_file.h"
#include "journal/recovery.h"
#include "logrec/log_record.h"
#include "platform/error_map.h"
#include "rules/dos_errors.h"
#include "rules/output_names.h"
#include "rules/upper_case.h"
#include "screen/console_ops.h"
#include "screen/format_picture.h"
#include "screen/input_field.h"

namespace dupsweep {

LogMeasure MeasureLog(RecordFiles& files, std::string_view log_file) {
  const int log = files.OpenToRead(log_file, LogRecord::kLength, Site::kMeasureOpen,
                                   RecordFiles::Access::kStreamed, RecordFiles::Spelling::kAsGiven);
  const FileSystem::FileId id = files.Identify(log, Site::kMeasureSize);
  const std::uint32_t line_count = RecordCount(id.size, Site::kMeasureSize);
  const std::uint32_t permissions = files.Permissions(log, Site::kMeasureSize);
  return {id.size, line_count, permissions, log, id};
}

std::uint32_t RecordCount(std::uint64_t log_size, Site site) {
  const std::uint64_t records = log_size / LogRecord::kLength;
  // Record numbers are 32-bit: a longer log cannot be numbered, let alone
  // converted, and is refused rather than cut short.
  if (records > std::numeric_limits<std::uint32_t>::max()) {
    Fail(DosError::kBadRecordNumber, site);
  }
  return static_cast<std::uint32_t>(records);
}

void PrintSurvey(Console& console, std::string_view log_file, std::uint32_t line_count) {
  PrintText(console, "Old LOG file: ");
  PrintText(console, log_file);
  PrintText(console, ", (");
  PrintNumber(console, line_count);
  PrintText(console, " lines, ");
  PrintText(console, "Approx. ");
  PrintText(console, FormatPicture(line_count / kLinesPerMinute));
  PrintText(console, " minute(s))");
  PrintLineEnd(console);
}

namespace {

// Whether the log's name is the entry of the very file opened and measured,
// as it must still be just before the rename: not a link to it, nor another
// file put there meanwhile. Says why not on the diagnostics. A name gone
// meanwhile is left for the rename to report.
bool NamesTheFileMeasured(Platform& platform, const SurveyedLog& log) {
  FileSystem::FileId entry;
  if (const int err = platform.files.IdentifyEntry(log.on_disk, &entry); err != 0) {
    if (DosErrorFromHost(err) == DosError::kFileNotFound) return true;
    FailHost(err, Site::kCheckLog);
  }
  if (entry.SameFile(log.measure.Id)) return true;
  platform.diagnostics.Line(
      log.on_disk +
      (entry.link ? " is a link: nothing was changed; a log is converted only under its own "
                    "name, never through a link, so run dupsweep on the file it leads to"
                  : " was replaced by another file while it was measured: nothing was changed"));
  return false;
}

}  // namespace

std::variant<SurveyedLog, int> StartAndSurvey(Platform& platform, RecordFiles& files,
                                              std::string_view command_tail, std::string& named,
                                              std::uint64_t memory_budget, StoppedRun stopped_run) {
  const std::variant<LogName, int> start = StartUp(platform, command_tail, stopped_run);
  if (const int* exit_code = std::get_if<int>(&start)) {
    platform.console.Flush();
    return *exit_code;
  }
  const LogName& name = std::get<LogName>(start);
  named = name.working;
  SurveyedLog log{name.shown, name.working, name.on_disk, {}};
  log.measure = MeasureLog(files, log.on_disk);
  if (!NamesTheFileMeasured(platform, log)) return kRefusedLogExitCode;
  PrintBanner(platform.console);
  PrintSurvey(platform.console, log.name, log.measure.LineCount);
  // The warnings come after the survey line, on a screen that both reach.
  platform.console.Flush();
  const OutputNames names = DeriveOutputNames(log.working);
  const StaleOutputs stale =
      LookAtStaleOutputs(platform, log.working, log.on_disk, names, memory_budget);
  // Beside the record of a run that did not finish (which a dry run leaves
  // alone), OldFile may be the log that run moved aside, not a stale output:
  // a run puts it back first.
  const bool record_there =
      platform.files.ExistsExactly(RecordNames(platform.files, log.working).run_record);
  if (const std::optional<std::string> why =
          record_there ? std::nullopt
                       : OldFileHoldsRecordsOfItsOwn(platform, files, stale, log.measure,
                                                     log.on_disk, names)) {
    platform.diagnostics.Line(*why);
    return kStaleOriginalExitCode;
  }
  WarnBeforeRun(platform, files, log.working, log.on_disk, log.measure, stale);
  return log;
}

bool Confirm(Platform& platform, bool yes) {
  static constexpr std::string_view kPrompt = "Do you want to proceed (y/N)";
  if (yes) {
    Console& console = platform.console;
    console.Write(std::string(kPrompt) + "? y");
    console.LineEnd();
    console.Flush();
    return true;
  }
  const std::string answer = InputField(platform, kPrompt);
  if (UpperCase(answer) == "Y") return true;
  // A y with blanks after it declines, as it always has; from a script (as
  // cmd's "echo y |" sends it) that is hardly what was meant.
  if (!platform.keyboard.IsTerminal() && answer.size() > 1 && UpperCase(answer)[0] == 'Y' &&
      answer.find_first_not_of(' ', 1) == std::string::npos) {
    platform.diagnostics.Line("warning: the answer \"" + answer +
                              "\" declines: only a y with nothing after it goes on (a blank "
                              "after it counts); to answer y from a script, use -y (--yes)");
  }
  return false;
}

}  // namespace dupsweep
