#pragma once

#include <functional>
#include <memory>

#include "driver/run_state.h"
#include "files/record_files.h"
#include "index/duplicate_index.h"
#include "index/index_sites.h"
#include "platform/platform.h"

namespace dupsweep {

// How the pass builds its duplicate index over the open index file, and how
// the index file is to be cached.
struct IndexEngine {
  RecordFiles::Caching tree_caching;
  std::function<std::unique_ptr<DuplicateIndex>(RecordFiles&, int tree_file, IndexState&,
                                                IndexSites)>
      make;
};

// The engine the program runs with.
IndexEngine DefaultIndexEngine();
// The tree walked on disk, one read per level, nothing cached.
IndexEngine LiteralIndexEngine();

// Reads every whole record of OldFile once, in order, and writes the first
// record of every key to the new log and every repeat to the duplicates
// file, while the index file grows by one node per new key. The three outputs
// are created afresh. Throws Interrupted when a signal arrives.
void ConversionPass(Platform& platform, RecordFiles& files, RunState& state,
                    const IndexEngine& engine);

}  // namespace dupsweep
