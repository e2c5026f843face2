// Recovering a run killed outright, from the record it left.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"
#include "rules/output_names.h"

namespace dupsweep {

// The names under which a run of `log_file` (upper-cased) finds the record
// of a killed run: its own, or, when they hold none, those beside the log,
// where a run of the log typed another way ("scan.log" for "./scan.log")
// keeps it.
OutputNames RecordNames(FileSystem& fs, const std::string& log_file);

// Before the log is looked for: a record left by a run of this log's family
// that was killed outright while the log lay aside (its OldFile there, of
// the recorded size) means that run's outputs are taken away and the log is
// given its name back, with one line on the diagnostics; the run then goes on
// as usual. A record whose run never moved the log, or was put back already,
// is only deleted. A record that does not match the disk, or a file under
// the record's name that is not ours, changes nothing: the user is told what
// to do by hand, and the run is to stop (with the exit status of a record it
// could not act on). `log_typed` is the log's name as typed, for the advice.
enum class Recovery { kGoOn, kStop };
Recovery RecoverStoppedRun(Platform& platform, const std::string& log_file,
                           const std::string& log_typed);

// For --undo, before the set is checked: a record the conversion would only
// delete (its run had not moved the log aside, so changed nothing) is
// deleted the same way, held locked, with the same line on the diagnostics,
// and the undo goes on; kStop when it could not be deleted. Any other record
// is left where it is, for the check to refuse.
Recovery ForgetRunThatChangedNothing(Platform& platform, const std::string& log_file,
                                     const std::string& log_typed);

// For a look that changes nothing (the check): when a record of a run of
// `log_file` is there, what running the conversion again would do with it,
// found as that run finds it, its lock taken for the look (a live run that
// holds it is said to be in progress; nothing waits), and what the user is
// to do by hand when it would do nothing; nullopt when there is none.
std::optional<std::string> RecordLeftBehind(FileSystem& fs, const std::string& log_file,
                                            const std::string& log_typed);
}  // namespace dupsweep
