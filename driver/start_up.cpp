// Start-up: the log's name taken and checked, a killed run's record dealt with, the banner.
#include "driver/start_up.h"

#include <optional>

#include "driver/command_tail.h"
#include "driver/exit_codes.h"
#include "files/file_exists.h"
#include "journal/recovery.h"
#include "rules/output_names.h"
#include "rules/upper_case.h"
#include "screen/console_ops.h"

namespace dupsweep {
namespace {

// The derived name the log would be overwritten through, if any: one that is
// the log's own name, or that names the same file.
std::optional<std::string> ClashingOutput(FileSystem& fs, const LogName& log) {
  const OutputNames names = DeriveOutputNames(log.working);
  for (const std::string& output : {names.old_file, names.tree_file, names.dup_file}) {
    if (output == log.working || (FileExists(fs, output) && fs.SameFile(log.on_disk, output))) {
      return output;
    }
  }
  return std::nullopt;
}

// The missing-log line, for a name that leads to no log.
int NoSuchLog(Console& console, const std::string& log_file) {
  PrintText(console, "Log file: ");
  PrintText(console, log_file);
  PrintText(console, " doesn't exist!");
  PrintLineEnd(console);
  return kMissingLogExitCode;
}

}  // namespace

std::variant<LogName, int> StartUp(Platform& platform, std::string_view command_tail,
                                   StoppedRun stopped_run) {
  Console& console = platform.console;
  const std::string_view name = WithoutLeadingBlanks(command_tail);
  if (name.empty()) {
    PrintText(console, "Usage: DupSweep <LogFileName>");
    PrintLineEnd(console);
    return kUsageExitCode;
  }
  // The folders are found once, from the name as typed: the record, the
  // log and every output are looked for in the very folder typed.
  LogName log = FindLogName(platform.files, name);
  const std::string& log_file = log.shown;
  // A folder or entry that several match but for case, none as typed,
  // leads to no log: nothing is looked at in any of them.
  if (log.twins) {
    platform.diagnostics.Line(CaseTwinsText(*log.twins));
    return NoSuchLog(console, log_file);
  }
  if (stopped_run == StoppedRun::kPutBack) {
    if (RecoverStoppedRun(platform, log.working, std::string(name)) == Recovery::kStop)
      return kRecordExitCode;
  } else {
    // A run looks at the older versions' name first, and may stop there.
    if (const auto older = OlderRecordWouldStop(platform.files, log.working, std::string(name))) {
      platform.diagnostics.Line("warning: " + *older +
                                "; a run would stop there, and this one leaves it alone");
    }
    if (const auto no_record = NoRecordWouldStop(platform.files, log.working)) {
      platform.diagnostics.Line("warning: " + *no_record);
    } else if (const std::string record = RecordNames(platform.files, log.working).run_record;
               platform.files.ExistsExactly(record)) {
      platform.diagnostics.Line("warning: " + record +
                                " records a run that did not finish; a run would deal with it "
                                "first, and this one leaves it alone");
    }
  }
  // Putting a killed run back may have given the log its name again, beside
  // an entry of another case.
  FindEntryAgain(platform.files, log, name);
  if (log.twins) platform.diagnostics.Line(CaseTwinsText(*log.twins));
  if (log.twins || !FileExists(platform.files, log.on_disk)) return NoSuchLog(console, log_file);

  if (const auto output = ClashingOutput(platform.files, log)) {
    PrintText(console, "Log file: ");
    PrintText(console, log_file);
    PrintText(console, *output == log.working ? " is named like its own output file "
                                              : " is the same file as its output file ");
    PrintText(console, UpperCase(*output));
    PrintText(console, "!");
    PrintLineEnd(console);
    return kMissingLogExitCode;
  }
  return log;
}

void PrintBanner(Console& console) {
  PrintText(console, "DupSweep 1.2, PicScan 4.0 Log Conversion Utility");
  PrintLineEnd(console);
  PrintText(console, "Keeps the first line of every signature and moves the repeats aside.");
  PrintLineEnd(console);
  PrintLineEnd(console);
}

}  // namespace dupsweep
