#include "driver/dupsweep.h"

#include "driver/fatal_report.h"
#include "driver/interrupted.h"
#include "driver/prepare_outputs.h"
#include "driver/run_report.h"
#include "driver/start_up.h"
#include "driver/survey.h"
#include "files/record_files.h"

namespace dupsweep {
namespace {

constexpr int kSignalExitBase = 128;

}  // namespace

int RunDupSweep(std::string_view command_tail, Platform& platform, const IndexEngine& engine) {
  Console& console = platform.console;
  RunState state;
  RecordFiles files(platform.files);
  try {
    if (const auto exit_code = StartUp(platform, command_tail, state)) {
      console.Flush();
      return *exit_code;
    }
    MeasureLog(files, state);
    PrintBanner(console);
    PrintSurvey(console, state);
    if (!Confirm(platform)) return 0;
    StopIfInterrupted(platform.interrupts);
    PrepareOutputs(platform, files, state);
    ConversionPass(platform, files, state, engine);
    PrintReport(console, platform.clock, state);
    console.Flush();
    return 0;
  } catch (const FatalError& error) {
    files.CloseAll();
    ReportFatalError(console, error);
    return kFatalExitCode;
  } catch (const Interrupted& interrupted) {
    files.CloseAll();
    platform.keyboard.EndLine();
    if (console.Column() != 0) console.LineEnd();
    console.Flush();
    return kSignalExitBase + interrupted.signal;
  }
}

}  // namespace dupsweep
