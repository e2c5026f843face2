/*
 * Carries one conversion from start-up through survey, prompt, preparation and pass to the report,
 * and turns each way out into an exit code. The steps share the run state, the open files and the
 * put-back object, which outlive the try block so that the handlers can close the files and undo
 * what was done.
 */
#include "driver/dupsweep.h"

#include <new>

#include "driver/fatal_report.h"
#include "driver/interrupted.h"
#include "driver/prepare_outputs.h"
#include "driver/put_back.h"
#include "driver/run_report.h"
#include "driver/sites.h"
#include "driver/start_up.h"
#include "driver/survey.h"
#include "files/record_files.h"
#include "rules/dos_errors.h"

namespace dupsweep {
namespace {

// Signal 2, for instance, ends the run with 130.
constexpr int kSignalExitBase = 128;

}  // namespace

int RunDupSweep(std::string_view command_tail, Platform& platform, IndexEngine engine) {
  Console& console = platform.console;
  RunState state;
  RecordFiles files(platform.files);
  PutBack put_back(platform.files);
  // A failure: the report on the screen, then the disk put back.
  auto fail = [&](const FatalError& error) {
    // Closing comes first, so the undo does not work on files this run still holds open.
    files.CloseAll();
    ReportFatalError(console, error);
    put_back.Undo(files.Created(), platform.diagnostics);
    return kFatalExitCode;
  };
  try {
    if (const auto exit_code = StartUp(platform, command_tail, state)) {
      console.Flush();
      return *exit_code;
    }
    MeasureLog(files, state);
    PrintBanner(console);
    PrintSurvey(console, state);
    if (!Confirm(platform)) return 0;
    // A signal that arrived by the end of the prompt stops the run here, before the preparation
    // renames or deletes anything.
    StopIfInterrupted(platform.interrupts);
    PrepareOutputs(platform, files, state, put_back);
    ConversionPass(platform, files, state, engine);
    // Placed after the whole pass, so a failure or stop during it reaches the undo uncommitted.
    put_back.Commit();
    PrintReport(console, platform.clock, state);
    console.Flush();
    return 0;
  } catch (const FatalError& error) {
    return fail(error);
  } catch (const std::bad_alloc&) {
    return fail(FatalError{dos_error::kOutOfMemory, site::kOutOfMemory});
  } catch (const Interrupted& interrupted) {
    files.CloseAll();
    platform.keyboard.EndLine();
    if (console.Column() != 0) console.LineEnd();
    console.Flush();
    put_back.Undo(files.Created(), platform.diagnostics);
    return kSignalExitBase + interrupted.signal;
  }
}

}  // namespace dupsweep
