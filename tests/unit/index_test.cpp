// The duplicate index: the node layout and InsertKey, the same cases for
// both engines, each over the index file opened as the program opens it.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure_and_snapshot.h"
#include "faulty_file_system.h"
#include "files/record_files.h"
#include "flood_keys.h"
#include "host_error.h"
#include "host_file_system.h"
#include "index/duplicate_index.h"
#include "index/index_node.h"
#include "index/key_table.h"
#include "index/workers.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using testing::FaultyFileSystem;

constexpr IndexSites kSites{Site{60}, Site{61}, Site{62}, Site{63}, Site{64}, Site{65}, Site{66}};

TEST(IndexNode, StoresItsFourFieldsLeastSignificantByteFirst) {
  const IndexNode node{0x1234ABCD, 5, 0, 7};
  const IndexNode::Bytes bytes{0xCD, 0xAB, 0x34, 0x12, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0};
  EXPECT_EQ(node.Encode(), bytes);
  EXPECT_EQ(IndexNode::Decode(bytes), node);
  const IndexNode high{0xFFFFFFFE, 0x80000001, 0x01020304, 0xA0B0C0D0};
  EXPECT_EQ(IndexNode::Decode(high.Encode()), high);
  EXPECT_EQ(high.Encode()[8], 0x04);
  EXPECT_EQ(high.Encode()[15], 0xA0);
}

std::string NodeText(const IndexNode& n) {
  char text[64];
  std::snprintf(text, sizeof text, "(%X, %u, %u, %u)", n.Key, n.LineNo, n.Left, n.Right);
  return text;
}

struct Step {
  std::uint32_t key;
  std::uint32_t line_no;
  std::uint32_t found_at;
  std::uint32_t accesses;  // the node reads of the descent
  std::uint32_t node_count;
  std::vector<IndexNode> file = {};  // the literal descent's file after the step, when given
};

struct Scenario {
  std::vector<Step> steps;
  std::vector<IndexNode> file;  // when the index is closed
};

// One index over SCAN.TRE in a fresh directory, its transfers counted.
class IndexOnDisk {
 public:
  explicit IndexOnDisk(IndexEngine engine)
      : chdir_(dir_.path()), counted_(disk_), files_(counted_) {
    index_ = DuplicateIndex::Open(engine, files_, "SCAN.TRE", kSites);
    index_->InitIndex();
  }

  // The index file as it lies on disk, node by node.
  std::vector<IndexNode> FileNodes() const {
    const std::string bytes = testing::ReadFile(dir_ / "SCAN.TRE");
    EXPECT_EQ(bytes.size() % IndexNode::kLength, 0u);
    std::vector<IndexNode> nodes;
    for (std::size_t at = 0; at + IndexNode::kLength <= bytes.size(); at += IndexNode::kLength) {
      IndexNode::Bytes b;
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(bytes[at + i]);
      nodes.push_back(IndexNode::Decode(b));
    }
    return nodes;
  }

  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  HostFileSystem disk_;
  FaultyFileSystem counted_;  // counts the transfers; fails one when asked
  RecordFiles files_;
  std::unique_ptr<DuplicateIndex> index_;
};

template <IndexEngine kEngine>
struct Engine {
  static constexpr IndexEngine value = kEngine;
};

template <typename E>
class InsertKeyTest : public ::testing::Test {
 protected:
  static constexpr IndexEngine kEngine = E::value;

  void Run(const Scenario& scenario) {
    IndexOnDisk on_disk(kEngine);
    std::uint32_t worst = 0;
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": key " + std::to_string(step.key));
      const long reads = on_disk.counted_.Calls(FaultyFileSystem::Op::kRead);
      const long writes = on_disk.counted_.Calls(FaultyFileSystem::Op::kWrite);
      EXPECT_EQ(on_disk.index_->InsertKey(step.key, step.line_no), step.found_at);
      EXPECT_EQ(on_disk.index_->NodeCount(), step.node_count);
      worst = std::max(worst, step.accesses);
      const long read = on_disk.counted_.Calls(FaultyFileSystem::Op::kRead) - reads;
      const long written = on_disk.counted_.Calls(FaultyFileSystem::Op::kWrite) - writes;
      if (kEngine == IndexEngine::kLiteral) {
        // The descent does exactly what it counts: one read per level, and
        // for a new key the parent rewritten and the node appended.
        EXPECT_EQ(read, step.accesses);
        EXPECT_EQ(written, step.found_at == 0 ? 2 : 0);
        if (!step.file.empty()) {
          EXPECT_EQ(on_disk.FileNodes(), step.file);
        }
      } else {
        // Nothing reaches the index file during the pass.
        EXPECT_EQ(read + written, 0);
        EXPECT_EQ(on_disk.FileNodes(), std::vector<IndexNode>{});
      }
    }
    const IndexTotals totals = on_disk.index_->Close();
    EXPECT_EQ(totals.NodeCount, scenario.steps.empty() ? 0 : scenario.steps.back().node_count);
    EXPECT_EQ(totals.WorstCase, worst);
    const std::vector<IndexNode> nodes = on_disk.FileNodes();
    EXPECT_EQ(nodes, scenario.file)
        << "record 1 on disk: " << (nodes.empty() ? "-" : NodeText(nodes[0]));
  }

  // The worst case of every prefix of the steps is the largest Accesses
  // among them: so each step's Accesses is what the table says, for an
  // engine that counts only at the end as well.
  void RunEveryPrefix(const Scenario& scenario) {
    Run(scenario);
    for (std::size_t n = 0; n < scenario.steps.size(); ++n) {
      SCOPED_TRACE("the first " + std::to_string(n) + " steps");
      IndexOnDisk on_disk(kEngine);
      std::uint32_t worst = 0;
      for (std::size_t i = 0; i < n; ++i) {
        on_disk.index_->InsertKey(scenario.steps[i].key, scenario.steps[i].line_no);
        worst = std::max(worst, scenario.steps[i].accesses);
      }
      EXPECT_EQ(on_disk.index_->Close().WorstCase, worst);
    }
  }
};

using Engines = ::testing::Types<Engine<IndexEngine::kLiteral>, Engine<IndexEngine::kHashed>>;
class EngineNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::value == IndexEngine::kLiteral ? "Literal" : "Hashed";
  }
};
TYPED_TEST_SUITE(InsertKeyTest, Engines, EngineNames);

TYPED_TEST(InsertKeyTest, AnIndexWithNoKeysIsTheEmptyRoot) {
  this->Run({{}, {IndexNode{}}});
}

TYPED_TEST(InsertKeyTest, FollowsTheWorkedSequence) {
  this->RunEveryPrefix({{
                            {0x50, 1, 0, 0, 1, {{0x50, 1, 0, 0}}},
                            {0x30, 2, 0, 1, 2, {{0x50, 1, 2, 0}, {0x30, 2, 0, 0}}},
                            {0x70, 3, 0, 1, 3, {{0x50, 1, 2, 3}, {0x30, 2, 0, 0}, {0x70, 3, 0, 0}}},
                            {0x30, 4, 2, 2, 3, {{0x50, 1, 2, 3}, {0x30, 2, 0, 0}, {0x70, 3, 0, 0}}},
                            {0x60, 4, 0, 2, 4},
                        },
                        {{0x50, 1, 2, 3}, {0x30, 2, 0, 0}, {0x70, 3, 4, 0}, {0x60, 4, 0, 0}}});
}

TYPED_TEST(InsertKeyTest, FindsEveryRepeatOfOneKeyAtTheRoot) {
  this->RunEveryPrefix({{
                            {0xABCDEF01, 7, 0, 0, 1},
                            {0xABCDEF01, 8, 1, 1, 1},
                            {0xABCDEF01, 8, 1, 1, 1},
                            {0xABCDEF01, 8, 1, 1, 1},
                        },
                        {{0xABCDEF01, 7, 0, 0}}});
}

TYPED_TEST(InsertKeyTest, ChainsAscendingKeysThroughRightLinks) {
  this->RunEveryPrefix(
      {{
           {10, 101, 0, 0, 1},
           {20, 102, 0, 1, 2},
           {30, 103, 0, 2, 3},
           {40, 104, 0, 3, 4},
           {50, 105, 0, 4, 5},
           {50, 106, 5, 5, 5},
           {10, 106, 1, 1, 5},
           {30, 106, 3, 3, 5},
       },
       {{10, 101, 0, 2}, {20, 102, 0, 3}, {30, 103, 0, 4}, {40, 104, 0, 5}, {50, 105, 0, 0}}});
}

TYPED_TEST(InsertKeyTest, ChainsDescendingKeysThroughLeftLinks) {
  this->RunEveryPrefix(
      {{
           {50, 1, 0, 0, 1},
           {40, 2, 0, 1, 2},
           {30, 3, 0, 2, 3},
           {20, 4, 0, 3, 4},
           {10, 5, 0, 4, 5},
           {10, 6, 5, 5, 5},
           {40, 6, 2, 2, 5},
       },
       {{50, 1, 2, 0}, {40, 2, 3, 0}, {30, 3, 4, 0}, {20, 4, 5, 0}, {10, 5, 0, 0}}});
}

TYPED_TEST(InsertKeyTest, TakesKeyZeroAsAnOrdinaryRoot) {
  this->RunEveryPrefix({{
                            {0, 1, 0, 0, 1},
                            {0, 2, 1, 1, 1},
                            {0xFFFFFFFF, 2, 0, 1, 2},
                            {0xFFFFFFFF, 3, 2, 2, 2},
                            {0, 3, 1, 1, 2},
                        },
                        {{0, 1, 0, 2}, {0xFFFFFFFF, 2, 0, 0}}});
}

TYPED_TEST(InsertKeyTest, SendsKeyZeroLeftAndTheLargestKeyRight) {
  this->RunEveryPrefix({{
                            {0x80000000, 1, 0, 0, 1},
                            {0, 2, 0, 1, 2},
                            {0xFFFFFFFF, 3, 0, 1, 3},
                            {0, 4, 2, 2, 3},
                            {0xFFFFFFFF, 4, 3, 2, 3},
                            {1, 4, 0, 2, 4},           // right of key 0
                            {0xFFFFFFFE, 5, 0, 2, 5},  // left of FFFFFFFF
                            {1, 6, 4, 3, 5},
                        },
                        {{0x80000000, 1, 2, 3},
                         {0, 2, 0, 4},
                         {0xFFFFFFFF, 3, 5, 0},
                         {1, 4, 0, 0},
                         {0xFFFFFFFE, 5, 0, 0}}});
}

TYPED_TEST(InsertKeyTest, ComparesKeysAsUnsignedNumbers) {
  this->RunEveryPrefix({{
                            {0x7FFFFFFF, 1, 0, 0, 1},
                            {0x80000000, 2, 0, 1, 2},
                            {0x00000001, 3, 0, 1, 3},
                            {0x80000000, 4, 2, 2, 3},
                        },
                        {{0x7FFFFFFF, 1, 3, 2}, {0x80000000, 2, 0, 0}, {1, 3, 0, 0}}});
}

TEST(LiteralIndex, AFailedAppendLeavesTheParentRewrittenAndNamesTheNodeWrite) {
  IndexOnDisk on_disk(IndexEngine::kLiteral);
  on_disk.index_->InsertKey(0x50, 1);
  // Writes so far: the empty root, then record 1 twice. The next insertion
  // rewrites record 1 (call 4) and appends record 2 (call 5).
  on_disk.counted_.FailCall(FaultyFileSystem::Op::kWrite, 5,
                            DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE));
  EXPECT_EQ(testing::FailureOf([&] { on_disk.index_->InsertKey(0x30, 2); }),
            (std::pair<int, int>(57, static_cast<int>(kSites.node_write))));
  EXPECT_EQ(on_disk.FileNodes(), std::vector<IndexNode>{(IndexNode{0x50, 1, 2, 0})});
}

// The hashed engine writes its file once, when it is closed.
TEST(HashedIndex, AFailedWriteOfTheTreeIsReportedAgainstTheNodeWriteAndNotTriedAgain) {
  IndexOnDisk on_disk(IndexEngine::kHashed);
  for (std::uint32_t key = 1; key <= 100000; ++key) on_disk.index_->InsertKey(key * 7919, key);
  on_disk.counted_.FailCall(FaultyFileSystem::Op::kWrite, 1,
                            DUPSWEEP_HOST_ERROR(ENOSPC, ERROR_DISK_FULL));
  EXPECT_EQ(testing::FailureOf([&] { on_disk.index_->Close(); }),
            (std::pair<int, int>(61, static_cast<int>(kSites.node_write))));
  // The first block of nodes did not reach the disk; nothing is written
  // after it, neither to make up for it nor when the files are closed.
  const long writes = on_disk.counted_.Calls(FaultyFileSystem::Op::kWrite);
  on_disk.files_.CloseAll();
  EXPECT_EQ(on_disk.counted_.Calls(FaultyFileSystem::Op::kWrite), writes);
  EXPECT_EQ(on_disk.FileNodes(), std::vector<IndexNode>{});
}

// Closing the hashed engine works out the tree and writes it a block at a
// time: its checkpoint comes once the tree's shape is known and before each
// block, and a checkpoint that throws stops the writing there.
TEST(HashedIndex, ACheckpointThatThrowsStopsTheWritingOfTheTree) {
  constexpr std::uint32_t kKeys = 200000;  // four blocks of nodes
  constexpr std::size_t kBlock = 65536;
  struct Stop {};
  for (int stop_at = 1; stop_at <= 6; ++stop_at) {
    SCOPED_TRACE("stopped at checkpoint " + std::to_string(stop_at));
    IndexOnDisk on_disk(IndexEngine::kHashed);
    for (std::uint32_t key = 1; key <= kKeys; ++key) on_disk.index_->InsertKey(key * 7919, key);
    int checkpoints = 0;
    on_disk.index_->SetCheckpoint([&] {
      if (++checkpoints == stop_at) throw Stop{};
    });
    bool stopped = false;
    try {
      on_disk.index_->Close();
    } catch (const Stop&) {
      stopped = true;
    }
    on_disk.files_.CloseAll();
    // Checkpoints: 1 after the shape, 2 to 5 before each of the four blocks.
    EXPECT_EQ(stopped, stop_at <= 5);
    EXPECT_EQ(checkpoints, std::min(stop_at, 5));
    const std::size_t nodes =
        stop_at <= 5 ? static_cast<std::size_t>(std::max(0, stop_at - 2)) * kBlock : kKeys;
    // Until its first block is written the file holds the empty root.
    EXPECT_EQ(on_disk.FileNodes().size(), nodes == 0 ? 1 : nodes);
  }
}

// The key table grows past the room made at the start, at once to what the
// share of new keys so far calls for, and keeps every key's node through it.
TEST(KeyTable, KeepsEveryKeysNodeWhileGrowingPastItsReservedRoom) {
  constexpr std::uint32_t kKeys = 1800000;  // more than the reserved room holds
  const auto key_of = [](std::uint32_t n) { return n * 0x9E3779B1u; };  // all different
  for (const std::uint32_t lookups : {kKeys, 3 * kKeys}) {
    SCOPED_TRACE(lookups);
    KeyTable table;
    table.Reserve(lookups);
    // Every key new once, then each met again, as a log with repeats brings them.
    for (std::uint32_t n = 1; n <= kKeys; ++n) ASSERT_EQ(table.FindOrAdd(key_of(n), n), 0u) << n;
    for (std::uint32_t n = 1; n <= kKeys; ++n) {
      ASSERT_EQ(table.FindOrAdd(key_of(n), kKeys + 1), n) << n;
    }
    const KeyTable::Drained drained = table.Drain();
    ASSERT_EQ(drained.count, kKeys);
    EXPECT_GE(drained.room, std::size_t{kKeys} * 4 / 3);
    std::vector<bool> seen(kKeys + 1);
    for (std::size_t i = 0; i < drained.count; ++i) {
      const auto node = static_cast<std::uint32_t>(drained.values[i]);
      ASSERT_EQ(drained.values[i] >> 32, key_of(node));
      ASSERT_FALSE(seen[node]) << node;
      seen[node] = true;
    }
  }
}

// A log that promises many lookups but stops bringing new keys early gets a
// table at most eight times the size it outgrew, whatever the share of new
// keys so far projects.
TEST(KeyTable, GrowsAtMostEightfoldAtOnce) {
  KeyTable table;
  table.Reserve(4000000000u);
  constexpr std::uint32_t kKeys = 200000;  // just past the room made at the start
  for (std::uint32_t n = 1; n <= kKeys; ++n) ASSERT_EQ(table.FindOrAdd(n * 0x9E3779B1u, n), 0u);
  const KeyTable::Drained drained = table.Drain();
  EXPECT_EQ(drained.count, kKeys);
  EXPECT_LE(drained.room, std::size_t{1} << 21);
}

// Signatures chosen against a fixed hash (keys whose hashes share their top
// bits) would all have one home and make every lookup walk the whole pile.
// The table draws its hash from a seed, so for each set and each seed the
// keys stay about as near their homes as random keys do: half a slot on
// average at half load. A fixed hash gives thousands for the set built
// against it.
class KeyTableFloodTest : public ::testing::TestWithParam<testing::FixedHash> {};

KeyTable::Displacement FillAndMeasure(KeyTable& table, const std::vector<std::uint32_t>& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.FindOrAdd(keys[i], static_cast<std::uint32_t>(i + 1)), 0u);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.FindOrAdd(keys[i], 0), i + 1);
  }
  return table.Displacements();
}

constexpr std::size_t kFloodKeys = 16384;

TEST_P(KeyTableFloodTest, KeysChosenToShareAFixedHashsHomeStayNearTheirOwn) {
  const std::vector<std::uint32_t> keys =
      testing::FloodKeys(GetParam().hash, kFloodKeys, 10, 1u << 25);
  ASSERT_EQ(keys.size(), kFloodKeys);
  for (const std::uint64_t seed : {1u, 2u, 3u, 0xDEADBEEFu}) {
    SCOPED_TRACE(seed);
    KeyTable table(seed);
    const KeyTable::Displacement d = FillAndMeasure(table, keys);
    EXPECT_EQ(d.keys, kFloodKeys);
    EXPECT_LE(d.total, 2 * kFloodKeys);
    EXPECT_LE(d.longest, 100u);
  }
}

INSTANTIATE_TEST_SUITE_P(FixedHashes, KeyTableFloodTest,
                         ::testing::ValuesIn(testing::FixedHashes()),
                         [](const auto& info) { return info.param.name; });

// Knowing the hash of one run does not help against the next: a set built
// against a table's own hash piles up in that table (so the measure above
// does see a flood), but not in a table made afresh, which draws another.
TEST(KeyTable, DrawsItsHashAfreshForEveryTable) {
  const KeyTable known(42);
  const std::vector<std::uint32_t> keys = testing::FloodKeys(
      [&](std::uint32_t k) { return known.Hash(k); }, kFloodKeys, 10, std::uint64_t{1} << 32);
  ASSERT_EQ(keys.size(), kFloodKeys);
  KeyTable same(42);
  EXPECT_GE(FillAndMeasure(same, keys).total, kFloodKeys * kFloodKeys / 8);

  KeyTable fresh;
  KeyTable another;
  EXPECT_NE(fresh.seed(), another.seed());
  EXPECT_NE(fresh.seed(), 42u);
  const KeyTable::Displacement d = FillAndMeasure(fresh, keys);
  EXPECT_LE(d.total, 2 * kFloodKeys);
  EXPECT_LE(d.longest, 100u);
}

// Every part of a task runs once, with its own number, and Run returns
// once all have ended; a meeting holds every part until all have come to it,
// task after task.
TEST(Workers, RunEveryPartOnceAndMeetWhenAllHaveCome) {
  for (const unsigned parts : {1u, 2u, 7u}) {
    SCOPED_TRACE(std::to_string(parts) + " parts");
    Workers workers(parts);
    ASSERT_EQ(workers.size(), parts);
    for (int task = 0; task < 50; ++task) {
      std::vector<int> ran(parts, 0);
      std::atomic<unsigned> before{0};
      std::vector<unsigned> seen(parts, 0);
      workers.Run([&](unsigned part) {
        ++ran[part];
        before.fetch_add(1);
        EXPECT_TRUE(workers.Meet());
        seen[part] = before.load();
        EXPECT_TRUE(workers.Meet());
      });
      EXPECT_EQ(ran, std::vector<int>(parts, 1));
      EXPECT_EQ(seen, std::vector<unsigned>(parts, parts));
    }
  }
}

// A part that fails (memory that ran out, say) ends the task: the parts
// waiting for it at a meeting give up, and Wait throws what it threw; the
// team takes the next task as ever.
TEST(Workers, AFailureInAnyPartIsThrownByWaitAndReleasesTheOthers) {
  Workers workers(4);
  for (unsigned failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE("part " + std::to_string(failing) + " fails");
    std::atomic<int> released{0};
    workers.Start([&](unsigned part) {
      if (part == failing) throw std::bad_alloc();
      if (!workers.Meet()) released.fetch_add(1);
    });
    EXPECT_THROW(workers.Wait(), std::bad_alloc);
    EXPECT_EQ(released.load(), 3);
    std::atomic<int> ran{0};
    workers.Run([&](unsigned) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 4);
  }
  EXPECT_THROW(workers.Run([](unsigned part) {
    if (part == 2) throw std::runtime_error("part 2");
  }),
               std::runtime_error);
}

}  // namespace
}  // namespace dupsweep
