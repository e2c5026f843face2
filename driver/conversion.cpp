// One conversion of one log, step after step, and the disk put back when it fails or stops.
#include "driver/conversion.h"

#include <cstdint>
#include <string>
#include <variant>

#include "driver/exit_codes.h"
#include "driver/fatal_report.h"
#include "driver/prepare_outputs.h"
#include "driver/run_report.h"
#include "driver/sites.h"
#include "driver/start_up.h"
#include "driver/survey.h"
#include "driver/thrown_run.h"
#include "driver/warnings.h"
#include "files/record_files.h"
#include "journal/put_back.h"
#include "platform/interrupts.h"

namespace dupsweep {
int RunConversion(std::string_view command_tail, Platform& platform, IndexEngine engine,
                  RunChoices choices) {
  Console& console = platform.console;
  RecordFiles files(platform.files);
  PutBack put_back(platform.files, kRecordSites);
  std::string log_file;  // once start-up has named it
  // A failure: the report on the screen, then the disk put back, and one
  // line on what failed, why, and what became of the log.
  auto fail = [&](const FatalError& error) {
    files.CloseAll();
    ReportFatalError(console, error);
    const std::string cause = FailureCause(error, log_file, platform.files);
    if (!put_back.Undo(files.Created(), platform.diagnostics, cause)) {
      std::string fate = "nothing was changed";
      if (!files.Deleted().empty()) {
        fate = platform.files.Resolve(log_file) + " keeps its own name, but";
        for (const std::string& deleted : files.Deleted()) fate += " " + deleted;
        fate += files.Deleted().size() == 1 ? " was deleted" : " were deleted";
      }
      platform.diagnostics.Line(cause + "; " + fate);
    }
    return kFatalExitCode;
  };
  try {
    const std::variant<SurveyedLog, int> start =
        StartAndSurvey(platform, files, command_tail, log_file, choices.memory);
    if (const int* exit_code = std::get_if<int>(&start)) return *exit_code;
    const LogMeasure& log = std::get<SurveyedLog>(start).measure;
    WarnOfFreeSpace(platform, log_file, log, choices.memory);
    if (!Confirm(platform, choices.yes)) return kDoneExitCode;
    StopIfInterrupted(platform.interrupts);
    files.CreateAsPrivateAs(log.Permissions, log.File);
    const std::string& log_on_disk = std::get<SurveyedLog>(start).on_disk;
    const PreparedRun run =
        PrepareOutputs(platform, files, log_file, log_on_disk, log.File, put_back);
    files.TellOfCreating([&put_back](const std::string& name) { put_back.OutputComing(name); });
    files.TellOfCreated([&put_back](const CreatedFile& output) { put_back.OutputMade(output); });
    // The new log takes the name the log had on disk.
    const PassCounts counts = ConversionPass(
        platform, files, log_on_disk, run, engine, choices.memory,
        [&put_back](const std::string& entry) { put_back.TemporaryMade(entry); }, choices.threads,
        [&put_back](const std::string& entry, const FileSystem::FileId& id) {
          put_back.TemporaryIdentified(entry, id);
        });
    // A stop asked for at any moment before the run stands is obeyed, also
    // one that came after the last record (or in a pass over none).
    StopIfInterrupted(platform.interrupts);
    put_back.Commit();
    PrintReport(console, platform.clock, counts);
    console.Flush();
    return kDoneExitCode;
  } catch (...) {
    // A stop: the disk put back, in silence but for the line left open.
    return ExitOfThrownRun(fail, [&] {
      files.CloseAll();
      platform.keyboard.EndLine();
      if (console.Column() != 0) console.LineEnd();
      console.Flush();
      put_back.Undo(files.Created(), platform.diagnostics);
    });
  }
}

}  // namespace dupsweep
