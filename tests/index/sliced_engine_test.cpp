// The sliced engine against the literal descent: the same key sequences, at
// budgets from a few kilobytes (many slices, many temporary files, stacks
// that spill) to one that holds everything. Which records are first of
// their key, the index file byte for byte, the node count and the worst case
// must all be the literal engine's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/record_files.h"
#include "host_file_system.h"
#include "index/duplicate_index.h"
#include "index/index_node.h"
#include "index/sliced_index.h"
#include "index/workers.h"
#include "key_sequences.h"
#include "memory_scratch.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using namespace dupsweep::testing;

constexpr IndexSites kSites{Site{1}, Site{2}, Site{3}, Site{4}, Site{5}, Site{6}, Site{7}};

// What the literal descent makes of a sequence, as the conversion pass
// numbers the nodes.
struct Reference {
  std::vector<bool> first;  // by call, from 0
  std::string index_file;
  IndexTotals totals;
};

Reference LiteralOf(const KeySequence& sequence) {
  Reference ref;
  const TempDir dir;
  HostFileSystem fs;
  RecordFiles files(fs);
  const auto path = dir / "LITERAL.TRE";
  {
    const auto index = DuplicateIndex::Open(IndexEngine::kLiteral, files, path.string(), kSites);
    index->InitIndex();
    std::uint32_t unique = 0;
    for (const std::uint32_t key : sequence.make()) {
      const bool first = index->InsertKey(key, unique + 1) == 0;
      ref.first.push_back(first);
      if (first) ++unique;
    }
    ref.totals = index->Close();
  }
  ref.index_file = ReadFile(path);
  return ref;
}

struct SlicedRun {
  std::vector<bool> first;
  std::string index_file;
  std::uint32_t nodes = 0;
  std::uint32_t worst = 0;
  std::uint32_t written_early = 0;  // nodes written before the last step
  SlicedIndex::Stats stats;
};

// How the keys go in and the index file comes out.
struct Way {
  std::uint32_t block = 0;  // the keys given that many at a time (0: one by one)
  unsigned steps = 0;       // the index file written a share at a time, as the
                            // second reading of a log does (0: at once)
};

// A key as a block of records holds it.
std::uint32_t KeyAt(const char* record) {
  std::uint32_t key;
  std::memcpy(&key, record, sizeof key);
  return key;
}

SlicedRun RunSliced(const std::vector<std::uint32_t>& keys, std::size_t budget,
                    MemoryScratch& scratch, Workers* workers = nullptr, Way way = {}) {
  SlicedRun run;
  // Two buffers in turn, as the log is read: each is filled again as soon
  // as the call after the one that was given it has returned, and both go
  // only after the index, which may still be working on one when a failure
  // ends the run.
  std::vector<std::uint32_t> buffers[2];
  SlicedIndex index(scratch, budget, static_cast<std::uint32_t>(keys.size()), workers);
  if (way.block == 0) {
    for (const std::uint32_t key : keys) index.Add(key);
  } else {
    for (std::size_t first = 0, n = 0; first < keys.size(); first += way.block, ++n) {
      std::vector<std::uint32_t>& buffer = buffers[n % 2];
      const std::size_t count = std::min<std::size_t>(way.block, keys.size() - first);
      buffer.assign(keys.begin() + static_cast<std::ptrdiff_t>(first),
                    keys.begin() + static_cast<std::ptrdiff_t>(first + count));
      index.AddBlock(reinterpret_cast<const char*>(buffer.data()), sizeof(std::uint32_t),
                     static_cast<std::uint32_t>(count), &KeyAt);
    }
  }
  index.Decide();
  for (std::uint32_t r = 1; r <= keys.size(); ++r) run.first.push_back(index.IsFirst(r));
  run.index_file.assign(IndexNode::kLength, '\0');  // the empty root the pass writes first
  std::uint32_t next = 1;
  const auto write = [&](std::uint32_t first, std::uint32_t count, const StoredNode* n) {
    EXPECT_EQ(first, next) << "the index file is not written front to back";
    next = first + count;
    run.index_file.resize(
        std::max<std::size_t>(run.index_file.size(), std::size_t{first + count - 1} * 16));
    std::memcpy(run.index_file.data() + std::size_t{first - 1} * 16, n, std::size_t{count} * 16);
  };
  if (way.steps == 0) {
    run.worst = index.WriteTree(write);
  } else {
    index.StartTree(write);
    for (unsigned step = 1; step < way.steps; ++step) {
      index.ContinueTree(step, way.steps);
      run.written_early = next - 1;
    }
    run.worst = index.FinishTree();
  }
  run.nodes = index.NodeCount();
  run.stats = index.stats();
  return run;
}

struct Budget {
  const char* name;
  std::size_t bytes;
};
constexpr Budget kBudgets[] = {{"2KB", 2048}, {"16KB", 16384}, {"1MB", 1 << 20}};
// One thread, and teams that decide that many slices at once, each in its
// share of the budget.
constexpr unsigned kThreads[] = {1, 3, 4};
// The keys one by one and the index file at once; the keys in blocks and
// the index file in shares between other work.
constexpr Way kWays[] = {{0, 0}, {300, 7}};

class SlicedAgrees : public ::testing::TestWithParam<KeySequence> {};

TEST_P(SlicedAgrees, WithTheLiteralDescentOnEveryRecordAndTheIndexFileAtEveryBudget) {
  const Reference want = LiteralOf(GetParam());
  const std::vector<std::uint32_t> keys = GetParam().make();
  for (const unsigned threads : kThreads) {
    for (const Budget& budget : kBudgets) {
      for (const Way& way : kWays) {
        SCOPED_TRACE(std::string(budget.name) + ", " + std::to_string(threads) + " threads, " +
                     "blocks of " + std::to_string(way.block) + ", " + std::to_string(way.steps) +
                     " steps");
        std::optional<Workers> team;
        if (threads > 1) team.emplace(threads);
        MemoryScratch scratch;
        const SlicedRun got = RunSliced(keys, budget.bytes, scratch, team ? &*team : nullptr, way);
        EXPECT_EQ(scratch.alive(), 0u) << "temporary files left behind";
        ASSERT_EQ(got.first.size(), want.first.size());
        const auto differ = std::mismatch(want.first.begin(), want.first.end(), got.first.begin());
        EXPECT_TRUE(differ.first == want.first.end())
            << "record " << differ.first - want.first.begin() + 1 << " routed otherwise";
        EXPECT_EQ(got.nodes, want.totals.NodeCount);
        EXPECT_EQ(got.worst, want.totals.WorstCase);
        ASSERT_EQ(got.index_file.size(), want.index_file.size());
        const auto node =
            std::mismatch(want.index_file.begin(), want.index_file.end(), got.index_file.begin());
        EXPECT_TRUE(node.first == want.index_file.end())
            << "index files differ first in record "
            << (node.first - want.index_file.begin()) / 16 + 1;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, SlicedAgrees, ::testing::ValuesIn(EngineSequences()),
                         [](const auto& info) { return info.param.name; });

// A small budget goes through what a large log needs: many slices, pieces of
// the index file, stacks that spill, many temporary files, none left.
TEST(SlicedIndex, ASmallBudgetGoesThroughSlicesPiecesAndSpilledStacks) {
  MemoryScratch scratch;
  const SlicedRun ascending = RunSliced(AscendingKeys(5000, 1000, 7), 2048, scratch);
  EXPECT_GT(ascending.stats.slices, 10u);
  EXPECT_GT(ascending.stats.node_pieces, 10u);
  EXPECT_GT(ascending.stats.stack_spills, 10u);  // a chain: the stack holds every node
  EXPECT_GT(scratch.created(), 50u);
  EXPECT_EQ(scratch.alive(), 0u);
}

// A team decides several slices at once, each in its share of the budget,
// and leaves what one thread leaves.
TEST(SlicedIndex, ATeamDecidesSlicesTogetherAndLeavesWhatOneThreadLeaves) {
  const std::vector<std::uint32_t> keys = WithRepeats(RandomKeys(31, 3000), 3, 30);
  MemoryScratch alone;
  const SlicedRun one = RunSliced(keys, 16384, alone);
  EXPECT_EQ(one.stats.shared_slices, 0u);
  for (const unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers team(threads);
    MemoryScratch scratch;
    const SlicedRun got = RunSliced(keys, 16384, scratch, &team);
    EXPECT_GT(got.stats.shared_slices, 10u);
    EXPECT_EQ(got.index_file, one.index_file);
    EXPECT_EQ(got.first, one.first);
    EXPECT_EQ(got.worst, one.worst);
    EXPECT_EQ(scratch.alive(), 0u);
    // A budget that holds the index file's pieces twice over: the team puts
    // them together.
    MemoryScratch roomy;
    const SlicedRun placed = RunSliced(keys, 1 << 20, roomy, &team);
    EXPECT_GT(placed.stats.shared_pieces, 0u);
    EXPECT_EQ(placed.index_file, one.index_file);
    EXPECT_EQ(placed.worst, one.worst);
  }
}

// The keys go in a block at a time, the team sorting each by slice while the
// block before goes to the files, and the index file goes out a piece at a
// time between other work, each piece put together by the team while the
// one before is written: what one thread leaves, taking the keys one by one
// and writing the index file at once.
TEST(SlicedIndex, KeysInBlocksAndTheIndexFileInPiecesThatATeamWorksOnMeanwhile) {
  const std::vector<std::uint32_t> keys = WithRepeats(RandomKeys(32, 3000), 3, 30);
  MemoryScratch alone;
  const SlicedRun one = RunSliced(keys, 16384, alone);
  EXPECT_EQ(one.stats.shared_pieces, 0u);
  EXPECT_EQ(one.stats.shared_blocks, 0u);
  for (const unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers team(threads);
    MemoryScratch scratch;
    const SlicedRun got = RunSliced(keys, 16384, scratch, &team, {.block = 250, .steps = 10});
    EXPECT_GT(got.stats.shared_blocks, keys.size() / 250 - 1);
    EXPECT_GT(got.stats.shared_pieces, 4u);
    EXPECT_GT(got.written_early, 0u) << "nothing written before the last step";
    EXPECT_LT(got.written_early, got.nodes);
    EXPECT_EQ(got.index_file, one.index_file);
    EXPECT_EQ(got.first, one.first);
    EXPECT_EQ(got.worst, one.worst);
    EXPECT_EQ(scratch.alive(), 0u);
  }
}

// A failure in any call on a temporary file ends the work with the failure
// and leaves no temporary file behind, with one thread or a team, also
// while the team puts a piece of the index file together.
TEST(SlicedIndex, AFailureInAnyScratchCallLeavesNoTemporaryFile) {
  const std::vector<std::uint32_t> keys = WithRepeats(RandomKeys(30, 3000), 3, 30);
  // A team wakes for every few slices: a larger budget keeps their number,
  // and the calls, down.
  struct Team {
    unsigned threads;
    std::size_t budget;
  };
  constexpr Way kBlocksAndSteps{.block = 100, .steps = 5};
  for (const Team& way : {Team{1, 2048}, Team{3, 8192}}) {
    SCOPED_TRACE(std::to_string(way.threads) + " threads");
    std::optional<Workers> team;
    if (way.threads > 1) team.emplace(way.threads);
    Workers* const workers = team ? &*team : nullptr;
    MemoryScratch counting;
    const SlicedRun whole = RunSliced(keys, way.budget, counting, workers, kBlocksAndSteps);
    if (workers != nullptr) {
      EXPECT_GT(whole.stats.shared_slices, 10u);
      EXPECT_GT(whole.stats.shared_pieces, 10u);
    }
    const std::uint64_t calls = counting.calls();
    ASSERT_GT(calls, 100u);
    for (std::uint64_t n = 1; n <= calls; ++n) {
      MemoryScratch scratch;
      scratch.FailCall(n);
      bool failed = false;
      try {
        RunSliced(keys, way.budget, scratch, workers, kBlocksAndSteps);
      } catch (const MemoryScratch::Fault&) {
        failed = true;
      }
      ASSERT_TRUE(failed) << "call " << n << " of " << calls;
      // The failed call itself may be a deletion: every other file is gone.
      ASSERT_LE(scratch.alive(), 1u) << "call " << n;
    }
  }
}

}  // namespace
}  // namespace dupsweep
