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

void ConversionPass(Platform& platform, RecordFiles& files, RunState& state, IndexEngine engine) {
  using Caching = RecordFiles::Caching;
  state.DupeCount = 0;
  state.UniqueCount = 0;

  const int old_log =
      files.Open(state.OldFile, LogRecord::kLength, site::kOpenOld, Caching::kStream);
  const std::unique_ptr<DuplicateIndex> index =
      DuplicateIndex::Open(engine, files, state.TreeFile, kIndexSites);
  const int new_log =
      files.Create(state.LogFile, LogRecord::kLength, site::kOpenNew, Caching::kStream);
  const int dups =
      files.Create(state.DupFile, LogRecord::kLength, site::kOpenDup, Caching::kStream);
  index->InitIndex();
  state.StartTime = ClockText(platform.clock.Now());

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
      if (index->InsertKey(in_hand.key, state.UniqueCount + 1) != 0) {
        ++state.DupeCount;
        files.Write(dups, state.DupeCount, &in_hand.record, site::kWriteDup);
      } else {
        ++state.UniqueCount;
        files.Write(new_log, state.UniqueCount, &in_hand.record, site::kWriteNew);
      }
    };
    const std::uint64_t last = state.LineCount;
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
    const IndexTotals totals = index->Close();
    state.WorstCase = std::max(state.WorstCase, totals.WorstCase);
  } catch (...) {
    // The index file is left holding the tree of the records taken.
    progress.Settle();
    index->WriteWhatIsKnown();
    throw;
  }
  files.Close(dups, site::kCloseDup);
}

}  // namespace dupsweep
