// --undo: a consistent converted set put back, the old log under the log's name.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace dupsweep {

// --undo: puts a converted set back. Only when the check finds the set
// consistent and the old log is there: after the prompt (or with `yes`), the
// new log, the index and the duplicates are deleted and the old log gets the
// log's name back, as the log is spelled on disk; nothing else is deleted.
// The run keeps the same record a conversion keeps once its log is moved
// aside, so an undo killed halfway is finished by the next run's recovery.
// Returns the exit code: 0 done or declined, 1 a set that is not consistent
// or has no old log (nothing changed), 2 a set that cannot be read, a
// stopped run's record, or a file operation that failed, 255 no log named.
// The check keeps to `memory` bytes (0: no budget) and shares its work as
// --check does with `threads`.
int RunUndo(std::string_view command_tail, Platform& platform, bool yes, std::uint64_t memory = 0,
            unsigned threads = 1);

}  // namespace dupsweep
