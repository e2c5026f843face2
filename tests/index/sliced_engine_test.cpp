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

// `steps`: the index file written a share at a time, as the second reading
// of a log does between its blocks (0: at once).
SlicedRun RunSliced(const std::vector<std::uint32_t>& keys, std::size_t budget,
                    MemoryScratch& scratch, Workers* workers = nullptr, unsigned steps = 0) {
  SlicedRun run;
  SlicedIndex index(scratch, budget, static_cast<std::uint32_t>(keys.size()), workers);
  for (const std::uint32_t key : keys) index.Add(key);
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
  if (steps == 0) {
    run.worst = index.WriteTree(write);
  } else {
    index.StartTree(write);
    for (unsigned step = 1; step < steps; ++step) {
      index.ContinueTree(step, steps);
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
// The index file at once, and in shares between other work.
constexpr unsigned kTreeSteps[] = {0, 7};

class SlicedAgrees : public ::testing::TestWithParam<KeySequence> {};

TEST_P(SlicedAgrees, WithTheLiteralDescentOnEveryRecordAndTheIndexFileAtEveryBudget) {
  const Reference want = LiteralOf(GetParam());
  const std::vector<std::uint32_t> keys = GetParam().make();
  for (const unsigned threads : kThreads) {
    for (const Budget& budget : kBudgets) {
      for (const unsigned steps : kTreeSteps) {
        SCOPED_TRACE(std::string(budget.name) + ", " + std::to_string(threads) + " threads, " +
                     std::to_string(steps) + " steps");
        std::optional<Workers> team;
        if (threads > 1) team.emplace(threads);
        MemoryScratch scratch;
        const SlicedRun got =
            RunSliced(keys, budget.bytes, scratch, team ? &*team : nullptr, steps);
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

// The index file goes out a piece at a time between other work, each piece
// put together by the team while the one before is written, and is the file
// one thread writes at once.
TEST(SlicedIndex, TheIndexFileGoesOutInPiecesThatATeamPutsTogetherMeanwhile) {
  const std::vector<std::uint32_t> keys = WithRepeats(RandomKeys(32, 3000), 3, 30);
  MemoryScratch alone;
  const SlicedRun one = RunSliced(keys, 16384, alone);
  EXPECT_EQ(one.stats.shared_pieces, 0u);
  for (const unsigned threads : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers team(threads);
    MemoryScratch scratch;
    const SlicedRun got = RunSliced(keys, 16384, scratch, &team, 10);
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
  constexpr unsigned kSteps = 5;
  for (const Team& way : {Team{1, 2048}, Team{3, 8192}}) {
    SCOPED_TRACE(std::to_string(way.threads) + " threads");
    std::optional<Workers> team;
    if (way.threads > 1) team.emplace(way.threads);
    Workers* const workers = team ? &*team : nullptr;
    MemoryScratch counting;
    const SlicedRun whole = RunSliced(keys, way.budget, counting, workers, kSteps);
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
        RunSliced(keys, way.budget, scratch, workers, kSteps);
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
