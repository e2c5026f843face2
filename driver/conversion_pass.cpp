#include "driver/conversion_pass.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "driver/clock_text.h"
#include "driver/interrupted.h"
#include "driver/progress_line.h"
#include "driver/sites.h"
#include "files/fatal_error.h"
#include "logrec/hex_to_key.h"
#include "logrec/log_record.h"

namespace dupsweep {
namespace {

constexpr IndexSites kIndexSites{site::kOpenTree, site::kReadRoot,    site::kInitIndex,
                                 site::kReadNode, site::kWriteParent, site::kWriteNode,
                                 site::kCloseTree};

// How many records are read ahead of the one in hand.
constexpr std::uint64_t kReadAhead = 16;

}  // namespace

PassCounts ConversionPass(Platform& platform, RecordFiles& files, const std::string& log_file,
                          const OutputNames& names, std::uint32_t line_count, IndexEngine engine) {
  using Access = RecordFiles::Access;
  PassCounts counts;

  const int old_log =
      files.Open(names.old_file, LogRecord::kLength, site::kOpenOld, Access::kStreamed);
  const std::unique_ptr<DuplicateIndex> index =
      DuplicateIndex::Open(engine, files, names.tree_file, kIndexSites);
  const int new_log = files.Create(log_file, LogRecord::kLength, site::kOpenNew, Access::kStreamed);
  const int dups =
      files.Create(names.dup_file, LogRecord::kLength, site::kOpenDup, Access::kStreamed);
  index->InitIndex();
  index->Expect(line_count);
  counts.StartTime = ClockText(platform.clock.Now());

  ProgressLine progress(platform.console, platform.clock);
  try {
    // Records are read a few ahead of the one in hand, so that the index can
    // fetch what each key's lookup needs while the records before it are
    // handled. What happens to the outputs and the console stays in record
    // order: a read that fails is reported only after every record before it
    // has been handled, as if the records had been read one by one.
    struct Ahead {
      LogRecord record;
      std::uint32_t key;
    };
    std::array<Ahead, kReadAhead> ahead;
    const auto handle = [&](std::uint64_t line) {
      StopIfInterrupted(platform.interrupts);
      progress.Show(static_cast<std::uint32_t>(line));
      const Ahead& in_hand = ahead[line % kReadAhead];
      if (index->InsertKey(in_hand.key, counts.UniqueCount + 1) != 0) {
        ++counts.DupeCount;
        files.Write(dups, counts.DupeCount, &in_hand.record, site::kWriteDup);
      } else {
        ++counts.UniqueCount;
        files.Write(new_log, counts.UniqueCount, &in_hand.record, site::kWriteNew);
      }
    };
    const std::uint64_t last = line_count;
    std::uint64_t next = 1;  // the next record to read
    for (std::uint64_t line = 1; line <= last; ++line) {
      for (; next <= last && next < line + kReadAhead; ++next) {
        Ahead& slot = ahead[next % kReadAhead];
        try {
          files.Read(old_log, static_cast<std::uint32_t>(next), &slot.record, site::kReadLog);
        } catch (const FatalError&) {
          for (; line < next; ++line) handle(line);
          StopIfInterrupted(platform.interrupts);
          progress.Show(static_cast<std::uint32_t>(next));
          throw;
        }
        slot.key =
            HexToKey(std::string_view(slot.record.Signature.data(), LogRecord::kSignatureLength));
        index->Prefetch(slot.key);
      }
      handle(line);
    }
    progress.Settle();
    files.Close(old_log, site::kCloseOld);
    files.Close(new_log, site::kCloseNew);
    counts.WorstCase = index->Close().WorstCase;
  } catch (...) {
    progress.Settle();
    throw;
  }
  files.Close(dups, site::kCloseDup);
  return counts;
}

}  // namespace dupsweep
