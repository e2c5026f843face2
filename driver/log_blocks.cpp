// The old log read a block at a time, a failed read reported as one record's would be.
#include "driver/log_blocks.h"

#include "driver/sites.h"
#include "files/fatal_error.h"
#include "platform/interrupts.h"
#include "rules/dos_errors.h"

namespace dupsweep {

RecordView ReadLogBlock(Platform& platform, RecordFiles& files, int old_log, std::uint64_t line,
                        std::uint64_t last, ProgressLine& progress) {
  try {
    const RecordView block =
        files.ViewHeld(old_log, static_cast<std::uint32_t>(line),
                       static_cast<std::uint32_t>(last - line + 1), Site::kReadLog);
    if (block.count == 0) Fail(DosError::kEndOfFile, Site::kReadLog);
    return block;
  } catch (const FatalError&) {
    StopIfInterrupted(platform.interrupts);
    progress.Show(static_cast<std::uint32_t>(line));
    throw;
  }
}

}  // namespace dupsweep
