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
// is left where it is, for the check to refuse; so is everything when the
// conversion would stop on a file under the name older versions kept their
// record under, and one it would leave as it is is said to be left so.
Recovery ForgetRunThatChangedNothing(Platform& platform, const std::string& log_file,
                                     const std::string& log_typed);

// For a look that changes nothing (the check): when a record of a run of
// `log_file` is there, what running the conversion again would do with it,
// found as that run finds it, its lock taken for the look (a live run that
// holds it is said to be in progress; nothing waits), and what the user is
// to do by hand when it would do nothing; nullopt when there is none. A file
// under the older versions' name that would stop the conversion is said
// first, as that run says it.
std::optional<std::string> RecordLeftBehind(FileSystem& fs, const std::string& log_file,
                                            const std::string& log_typed);

// For a run that leaves every record alone (the dry run): when what stands
// under the record's name holds no record and no run made it (a link,
// wherever it leads, a folder, a FIFO), that it would stop a conversion,
// why and what to do, as the conversion says them; looked at by name only,
// never opened nor followed; nullopt otherwise.
std::optional<std::string> NoRecordWouldStop(FileSystem& fs, const std::string& log_file);

// For a run that leaves every record alone (the dry run): why a conversion
// would stop on the file under the name older versions kept their record
// under (that name and the reason, as the conversion says them), found as
// the conversion finds it; nullopt when it would not stop there.
std::optional<std::string> OlderRecordWouldStop(FileSystem& fs, const std::string& log_file,
                                                const std::string& log_typed);
}  // namespace dupsweep
