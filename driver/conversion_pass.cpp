#include "driver/conversion_pass.h"

#include <string_view>

#include "driver/clock_text.h"
#include "driver/interrupted.h"
#include "driver/progress_line.h"
#include "driver/sites.h"
#include "index/fast_index.h"
#include "index/literal_index.h"
#include "logrec/hex_to_key.h"
#include "logrec/log_record.h"

namespace dupsweep {
namespace {

constexpr IndexSites kIndexSites{site::kInitIndex, site::kReadNode, site::kWriteParent,
                                 site::kWriteNode};

}  // namespace

IndexEngine DefaultIndexEngine() {
  return {RecordFiles::Caching::kResident,
          [](RecordFiles& files, int tree, IndexState& state, IndexSites sites) {
            return std::make_unique<FastIndex>(files, tree, state, sites);
          }};
}

IndexEngine LiteralIndexEngine() {
  return {RecordFiles::Caching::kNone,
          [](RecordFiles& files, int tree, IndexState& state, IndexSites sites) {
            return std::make_unique<LiteralIndex>(files, tree, state, sites);
          }};
}

void ConversionPass(Platform& platform, RecordFiles& files, RunState& state,
                    const IndexEngine& engine) {
  using Caching = RecordFiles::Caching;
  IndexState& index = state.index;
  index.FoundAt = 0;
  state.DupeCount = 0;
  state.UniqueCount = 0;
  index.NodeCount = 0;

  const int old_log =
      files.Open(state.OldFile, LogRecord::kLength, site::kOpenOld, Caching::kStream);
  const int tree =
      files.Create(state.TreeFile, IndexNode::kLength, site::kOpenTree, engine.tree_caching);
  IndexNode::Bytes root;
  files.Read(tree, 1, root.data(), site::kReadRoot);
  index.RootCopy = IndexNode::Decode(root);
  const int new_log =
      files.Create(state.LogFile, LogRecord::kLength, site::kOpenNew, Caching::kStream);
  const int dups =
      files.Create(state.DupFile, LogRecord::kLength, site::kOpenDup, Caching::kStream);
  const std::unique_ptr<DuplicateIndex> duplicates = engine.make(files, tree, index, kIndexSites);
  duplicates->InitIndex();
  state.StartTime = ClockText(platform.clock.Now());

  ProgressLine progress(platform.console, platform.clock);
  try {
    LogRecord record;
    const std::uint32_t last = state.LineCount;
    for (std::uint32_t line = 1; line <= last && line != 0; ++line) {
      StopIfInterrupted(platform.interrupts);
      state.CurrentLine = line;
      progress.Show(line);
      files.Read(old_log, line, &record, site::kReadLog);
      const std::uint32_t key =
          HexToKey(std::string_view(record.Signature.data(), LogRecord::kSignatureLength));
      duplicates->InsertKey(key, state.UniqueCount + 1);
      if (index.Accesses > state.WorstCase) state.WorstCase = index.Accesses;
      if (index.FoundAt != 0) {
        ++state.DupeCount;
        files.Write(dups, state.DupeCount, &record, site::kWriteDup);
      } else {
        ++state.UniqueCount;
        files.Write(new_log, state.UniqueCount, &record, site::kWriteNew);
      }
    }
  } catch (...) {
    progress.Settle();
    throw;
  }
  progress.Settle();

  files.Close(old_log, site::kCloseOld);
  files.Close(new_log, site::kCloseNew);
  files.Close(tree, site::kCloseTree);
  files.Close(dups, site::kCloseDup);
}

}  // namespace dupsweep
