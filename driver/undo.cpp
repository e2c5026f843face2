// --undo: a consistent converted set put back, under the same run record a conversion keeps.
#include "driver/undo.h"

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "check/check_set.h"
#include "driver/command_tail.h"
#include "driver/exit_codes.h"
#include "driver/fatal_report.h"
#include "driver/sites.h"
#include "driver/start_up.h"
#include "driver/survey.h"
#include "files/fatal_error.h"
#include "files/file_exists.h"
#include "journal/put_back.h"
#include "journal/recovery.h"
#include "platform/error_map.h"
#include "platform/interrupts.h"
#include "rules/output_names.h"

namespace dupsweep {
namespace {

// Who each file of the set is, looked at before the check reads it: what is
// acted on later must still be that very file.
struct SetIds {
  FileSystem::FileId log, tree, dup, old;
};

int LookAtSet(FileSystem& fs, const std::string& log_on_disk, const OutputNames& names,
              SetIds* ids) {
  for (const auto& [name, id] :
       {std::pair{&log_on_disk, &ids->log}, std::pair{&names.tree_file, &ids->tree},
        std::pair{&names.dup_file, &ids->dup}, std::pair{&names.old_file, &ids->old}}) {
    if (const int err = fs.IdentifyEntry(*name, id); err != 0) return err;
  }
  return 0;
}

}  // namespace

int RunUndo(std::string_view command_tail, Platform& platform, bool yes, std::uint64_t memory,
            unsigned threads) {
  Diagnostics& errors = platform.diagnostics;
  FileSystem& fs = platform.files;
  const std::string_view name = WithoutLeadingBlanks(command_tail);
  if (name.empty()) {
    errors.Line("--undo needs the name of a log file (see 'dupsweep --help')");
    return kUsageExitCode;
  }
  // The folders found once, from the name as typed: the set is looked for,
  // and put back, in the very folder typed.
  const LogName found = FindLogName(fs, name);
  if (found.twins) {
    errors.Line("cannot undo: " + CaseTwinsText(*found.twins) + "; nothing was changed");
    return kUndoFailedExitCode;
  }
  const std::string& log_file = found.working;
  const OutputNames names = DeriveOutputNames(log_file);
  try {
    // A record of a run that changed nothing is dropped, as a conversion
    // drops it; a conversion that went on from there would delete the
    // stale OldFile, the very original that the undo brings back.
    if (ForgetRunThatChangedNothing(platform, log_file, std::string(name)) == Recovery::kStop) {
      return kUndoFailedExitCode;
    }
    const std::string log_on_disk = EntryOnDisk(fs, log_file, name);
    const bool old_there = FileExists(fs, names.old_file);
    SetIds before;
    const int looked = old_there ? LookAtSet(fs, log_on_disk, names, &before) : 0;
    const CheckResult result = CheckConvertedSet(fs, platform.interrupts, log_file, log_on_disk,
                                                 CheckOrder::kUsual, memory, threads);
    switch (result.verdict) {
      case CheckResult::Verdict::kConsistent:
        break;
      case CheckResult::Verdict::kInconsistent:
        errors.Line("cannot undo: " + result.problem + "; nothing was changed");
        return kNotUndoneExitCode;
      case CheckResult::Verdict::kUnreadable:
        errors.Line("cannot undo: " + result.problem + "; nothing was changed");
        return kUndoFailedExitCode;
    }
    if (!old_there || !result.old_checked) {
      errors.Line("cannot undo: " + names.old_file + " is not there, so " + log_on_disk +
                  " is the only copy of the log; nothing was changed");
      return kNotUndoneExitCode;
    }
    if (looked != 0) {
      errors.Line("cannot undo: the set cannot be looked at (" + ErrorNumberText(looked) +
                  "); nothing was changed");
      return kUndoFailedExitCode;
    }
    platform.console.Write(CheckResultLine(result));
    platform.console.LineEnd();
    platform.console.Flush();
    errors.Line("--undo deletes " + log_on_disk + ", " + names.tree_file + " and " +
                names.dup_file + ", and renames " + names.old_file + " to " + log_on_disk);
    if (!Confirm(platform, yes)) return kDoneExitCode;
    StopIfInterrupted(platform.interrupts);

    // The files the check read must be those acted on.
    SetIds now;
    if (const int err = LookAtSet(fs, log_on_disk, names, &now); err != 0) {
      errors.Line("cannot undo: the set cannot be looked at (" + ErrorNumberText(err) +
                  "); nothing was changed");
      return kUndoFailedExitCode;
    }
    if (!now.log.Unchanged(before.log) || !now.tree.Unchanged(before.tree) ||
        !now.dup.Unchanged(before.dup) || !now.old.Unchanged(before.old) || !now.old.regular) {
      errors.Line("cannot undo: the set changed while it was checked; nothing was changed");
      return kUndoFailedExitCode;
    }

    // From here on the disk is what a conversion that has moved its log
    // aside leaves: the record names the old log as the file moved, and a
    // killed undo is finished by the next run as a killed conversion is.
    PutBack put_back(fs, kRecordSites);
    try {
      put_back.WriteRecord(
          names.run_record, log_on_disk, names.old_file, now.old, now.old,
          {{log_on_disk, now.log}, {names.tree_file, now.tree}, {names.dup_file, now.dup}});
    } catch (const FatalError& error) {
      // Nothing moved: Undo only takes the record away.
      ReportFatalError(platform.console, error);
      const std::string cause = FailureCause(error, log_file, fs);
      if (!put_back.Undo({}, errors, cause)) errors.Line(cause + "; nothing was changed");
      return kUndoFailedExitCode;
    }
    const PutBackPlan plan{
        {{log_on_disk, now.log}, {names.tree_file, now.tree}, {names.dup_file, now.dup}},
        names.old_file,
        log_on_disk,
        now.old};
    if (const auto failure = PutSetBack(fs, plan)) {
      // The record stays: it is what puts the rest back.
      if (failure->log_safe) {
        errors.Line("cannot undo: " + failure->what + ": the log is safe in " + names.old_file +
                    "; run dupsweep " + log_on_disk + " (and answer n) to finish putting it back");
      } else {
        errors.Line("cannot undo: " + failure->what +
                    ": find the log before you delete or rename anything, and keep " +
                    names.run_record);
      }
      return kUndoFailedExitCode;
    }
    try {
      put_back.Commit();
    } catch (const FatalError& error) {
      errors.Line(log_on_disk + " is back under its own name, but " + names.run_record +
                  " could not be deleted (" + FailureCause(error, log_file, fs) +
                  "); the next run of " + log_on_disk + " deletes it");
      return kUndoFailedExitCode;
    }
    errors.Line(log_on_disk + " is back under its own name");
    return kDoneExitCode;
  } catch (const Interrupted& interrupted) {
    return kSignalExitBase + interrupted.signal;
  } catch (const std::bad_alloc&) {
    errors.Line("cannot undo: not enough memory to check the set; nothing was changed");
    return kUndoFailedExitCode;
  }
}

}  // namespace dupsweep
