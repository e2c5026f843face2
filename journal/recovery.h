// Recovering a run killed outright, from the record it left.
#pragma once

#include <string>

#include "platform/platform.h"

namespace dupsweep {

// Before the log is looked for: a record left by a run of this log's family
// that was killed outright while the log lay aside (its OldFile there, of
// the recorded size) means that run's outputs are taken away and the log is
// given its name back, with one line on the diagnostics; the run then goes on
// as usual. A record whose run never moved the log, or was put back already,
// is only deleted. A record that does not match the disk, or a file under
// the record's name that is not ours, changes nothing: the user is told what
// to do, and the run is to stop (with the exit status of a record it could
// not act on).
enum class Recovery { kGoOn, kStop };
Recovery RecoverStoppedRun(Platform& platform, const std::string& log_file);
}  // namespace dupsweep
