// The hashed engine against the literal descent: the same key sequences,
// each engine over its own index file, with FoundAt and the node count
// compared after every call, and the index files, node counts and worst
// cases compared at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/record_files.h"
#include "host_file_system.h"
#include "index/duplicate_index.h"
#include "index/index_node.h"
#include "index/key_table.h"
#include "index/tree_shape.h"
#include "index/workers.h"
#include "key_sequences.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using namespace dupsweep::testing;

constexpr IndexSites kSites{Site{1}, Site{2}, Site{3}, Site{4}, Site{5}, Site{6}, Site{7}};

// One engine over its own index file, built as the conversion pass builds it.
class EngineRun {
 public:
  EngineRun(IndexEngine engine, const std::filesystem::path& file) : files_(fs_), path_(file) {
    index_ = DuplicateIndex::Open(engine, files_, path_.string(), kSites);
    index_->InitIndex();
  }

  std::uint32_t Insert(std::uint32_t key, std::uint32_t line_no) {
    return index_->InsertKey(key, line_no);
  }
  std::uint32_t NodeCount() const { return index_->NodeCount(); }
  IndexTotals Close() { return index_->Close(); }
  std::string Bytes() const { return ReadFile(path_); }

 private:
  HostFileSystem fs_;
  RecordFiles files_;
  std::filesystem::path path_;
  std::unique_ptr<DuplicateIndex> index_;
};

enum class LineNumbers {
  kNewLogRecord,  // as the pass numbers them: records in the new log so far, plus 1
  kCallNumber,    // the call's own number, from 1
};

void ExpectEnginesAgree(const std::vector<std::uint32_t>& keys, LineNumbers numbering) {
  TempDir dir;
  EngineRun literal(IndexEngine::kLiteral, dir / "LITERAL.TRE");
  EngineRun hashed(IndexEngine::kHashed, dir / "HASHED.TRE");
  std::uint32_t unique = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t line_no =
        numbering == LineNumbers::kNewLogRecord ? unique + 1 : static_cast<std::uint32_t>(i + 1);
    const std::uint32_t want = literal.Insert(keys[i], line_no);
    const std::uint32_t got = hashed.Insert(keys[i], line_no);
    if (got != want || hashed.NodeCount() != literal.NodeCount()) {
      ADD_FAILURE() << "call " << i << ", key " << std::hex << keys[i] << std::dec
                    << "\n  literal: FoundAt " << want << " NodeCount " << literal.NodeCount()
                    << "\n  hashed:  FoundAt " << got << " NodeCount " << hashed.NodeCount();
      return;
    }
    if (want == 0) ++unique;
  }
  const IndexTotals want_totals = literal.Close();
  const IndexTotals got_totals = hashed.Close();
  EXPECT_EQ(got_totals.NodeCount, want_totals.NodeCount);
  EXPECT_EQ(got_totals.WorstCase, want_totals.WorstCase);
  EXPECT_EQ(want_totals.NodeCount, unique);

  const std::string want = literal.Bytes();
  const std::string got = hashed.Bytes();
  ASSERT_EQ(want.size(), IndexNode::kLength * std::max<std::uint32_t>(1, unique));
  ASSERT_EQ(got.size(), want.size());
  const auto differ = std::mismatch(want.begin(), want.end(), got.begin());
  EXPECT_TRUE(differ.first == want.end())
      << "index files differ first in record " << (differ.first - want.begin()) / 16 + 1;
}

class EnginesAgree : public ::testing::TestWithParam<KeySequence> {};

TEST_P(EnginesAgree, OnEveryCallAndInTheIndexFile) {
  ExpectEnginesAgree(GetParam().make(), LineNumbers::kNewLogRecord);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EnginesAgree, ::testing::ValuesIn(EngineSequences()),
                         [](const auto& info) { return info.param.name; });

// Each node carries the LineNo it was given, whatever numbers the caller uses.
TEST(EnginesAgreeOnLineNumbers, WhenEachCallPassesItsOwnNumber) {
  ExpectEnginesAgree(WithRepeats(RandomKeys(20, 20000), 3, 20), LineNumbers::kCallNumber);
  ExpectEnginesAgree(WithRepeats(GapFillingKeys(20000, 3, true), 4, 21), LineNumbers::kCallNumber);
}

// What the key table hands over for `keys` taken in turn, repeats left out:
// each distinct key with its node number, in a room twice their count.
KeyTable::Drained DistinctKeysInTurn(const std::vector<std::uint32_t>& keys) {
  std::vector<std::uint64_t> pairs;
  std::unordered_set<std::uint32_t> seen;
  for (const std::uint32_t key : keys) {
    if (seen.insert(key).second) pairs.push_back(std::uint64_t{key} << 32 | (pairs.size() + 1));
  }
  KeyTable::Drained drained;
  drained.count = pairs.size();
  drained.room = 2 * pairs.size();
  drained.values = LargeArray<std::uint64_t>(drained.room);
  std::copy(pairs.begin(), pairs.end(), drained.values.data());
  return drained;
}

struct ShapedNode {
  std::uint32_t left, right, depth;
  bool operator==(const ShapedNode&) const = default;
};

std::vector<ShapedNode> Shape(const std::vector<std::uint32_t>& keys, Workers* workers) {
  TreeShape shape(DistinctKeysInTurn(keys), workers);
  std::vector<ShapedNode> nodes;
  shape.ForEachNode(
      [&](std::uint32_t node, std::uint32_t left, std::uint32_t right, std::uint32_t depth) {
        EXPECT_EQ(node, nodes.size() + 1);
        nodes.push_back({left, right, depth});
      });
  EXPECT_EQ(nodes.size(), shape.size());
  return nodes;
}

class TreeShapeOfATeam : public ::testing::TestWithParam<KeySequence> {};

// A team links the nodes and counts each one's ancestors apart, from both
// ends of the keys in order: every node gets the children and the depth that
// one thread, going down from the root, gives it.
TEST_P(TreeShapeOfATeam, GivesEveryNodeTheChildrenAndDepthOfOneThread) {
  const std::vector<std::uint32_t> keys = GetParam().make();
  const std::vector<ShapedNode> alone = Shape(keys, nullptr);
  for (const unsigned threads : {2u, 3u, 5u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Workers workers(threads);
    const std::vector<ShapedNode> shared = Shape(keys, &workers);
    ASSERT_EQ(shared.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      ASSERT_EQ(shared[i], alone[i])
          << "node " << i + 1 << ": left " << shared[i].left << " right " << shared[i].right
          << " depth " << shared[i].depth << " instead of " << alone[i].left << " "
          << alone[i].right << " " << alone[i].depth;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, TreeShapeOfATeam, ::testing::ValuesIn(EngineSequences()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dupsweep
