// Every exit status the program returns, in one place.
#pragma once

namespace dupsweep {

// A conversion (and a dry run).
// Done, refused at the prompt, or a dry run that ran through.
inline constexpr int kDoneExitCode = 0;
// No such log, or one whose own run would overwrite it.
inline constexpr int kMissingLogExitCode = 1;
// A file operation failed or memory ran out: the report was printed and the
// disk put back.
inline constexpr int kFatalExitCode = 2;
// A record of an earlier run was found that could not be acted on.
inline constexpr int kRecordExitCode = 2;
// The log's name is a link (or was replaced while it was measured): refused
// before anything changed, as the check just before the rename would.
inline constexpr int kRefusedLogExitCode = 2;
// A stale OldFile holds records that no other file holds (see
// stale_outputs.h): refused before anything changed.
inline constexpr int kStaleOriginalExitCode = 2;
// No log named, or a command line that cannot be read.
inline constexpr int kUsageExitCode = 255;
// Stopped by signal n: this plus n.
inline constexpr int kSignalExitBase = 128;

// A check: the set is consistent, it is not, or a file of it is missing or
// cannot be read.
inline constexpr int kCheckConsistent = 0;
inline constexpr int kCheckInconsistent = 1;
inline constexpr int kCheckUnreadable = 2;

// An undo: put back or declined (kDoneExitCode), not consistent or no .OLD,
// or unreadable or a failure.
inline constexpr int kNotUndoneExitCode = 1;
inline constexpr int kUndoFailedExitCode = 2;

}  // namespace dupsweep
