// The duplicate index: the node layout and InsertKey, the same cases for
// both engines, each over the index file cached as the program caches it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "driver/conversion_pass.h"
#include "failure_and_snapshot.h"
#include "faulty_file_system.h"
#include "files/record_files.h"
#include "index/fast_index.h"
#include "index/index_node.h"
#include "index/literal_index.h"
#include "platform/posix_file_system.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using testing::FaultyFileSystem;

// Four different numbers, so a failure can be traced to the one operation that raised it; the last
// test expects exactly kSites.node_write.
constexpr IndexSites kSites{61, 62, 63, 64};

// Fields lie in the order Key, LineNo, Left, Right, four bytes each. In the node named high, byte
// 8 is the low byte of Left (0x01020304 gives 04) and byte 15 the high byte of Right (0xA0B0C0D0
// gives A0), so a swapped field or byte order shows up.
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
  // Record number of the node that already holds the key, counted from 1, or 0 when the key was
  // new and has been inserted.
  std::uint32_t found_at;
  // Nodes visited on the way down, including the one that matches. The first key into an empty
  // index visits none.
  std::uint32_t accesses;
  std::uint32_t node_count;
  std::vector<IndexNode> file = {};  // the whole file after the step, when given
};

struct Scenario {
  std::vector<Step> steps;
  std::vector<IndexNode> file;  // after the last step
  // The root as it stood when its key was stored. Later children change the links in the file
  // only: after 0x50 and 0x30, record 1 has Left 2 while this copy still has Left 0.
  IndexNode root_copy;
};

struct Literal {
  using Index = LiteralIndex;
  static RecordFiles::Caching Caching() { return LiteralIndexEngine().tree_caching; }
};
struct Fast {
  using Index = FastIndex;
  static RecordFiles::Caching Caching() { return DefaultIndexEngine().tree_caching; }
};

template <typename Engine>
class InsertKeyTest : public ::testing::Test {
 protected:
  // The index is opened by a relative name, so the working directory has to be the temporary one
  // before Open runs. Members are initialised in declaration order, which also puts disk_ before
  // counted_ and counted_ before files_.
  InsertKeyTest() : chdir_(dir_.path()), counted_(disk_), files_(counted_) {
    tree_ = files_.Open("SCAN.TRE", IndexNode::kLength, 1, Engine::Caching());
    index_ = std::make_unique<typename Engine::Index>(files_, tree_, state_, kSites);
    index_->InitIndex();
  }

  // The index file as it lies on disk, node by node.
  std::vector<IndexNode> FileNodes() {
    // Nodes may still sit in the cache, and ReadFile goes past files_ straight to the disk, so
    // they must be written out first.
    files_.Flush(tree_, 0);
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

  void Run(const Scenario& scenario) {
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": key " + std::to_string(step.key));
      // Pushes out writes left over from the previous step, which would otherwise be counted
      // against this one.
      files_.Flush(tree_, 0);
      const long writes_before = counted_.Calls(FaultyFileSystem::Op::kWrite);
      index_->InsertKey(step.key, step.line_no);
      EXPECT_EQ(state_.FoundAt, step.found_at);
      EXPECT_EQ(state_.Accesses, step.accesses);
      EXPECT_EQ(state_.NodeCount, step.node_count);
      if (step.found_at != 0) {
        // A cached engine could put off a write; flushing here makes it count before the totals
        // are compared.
        files_.Flush(tree_, 0);
        EXPECT_EQ(counted_.Calls(FaultyFileSystem::Op::kWrite), writes_before)
            << "a key that is found writes nothing";
      }
      // An empty list means the step gives no expectation for the file, so only the counters are
      // checked.
      if (!step.file.empty()) ExpectFile(step.file);
    }
    ExpectFile(scenario.file);
    EXPECT_EQ(state_.RootCopy, scenario.root_copy) << NodeText(state_.RootCopy);
  }

  void ExpectFile(const std::vector<IndexNode>& expected) {
    const std::vector<IndexNode> nodes = FileNodes();
    EXPECT_EQ(nodes, expected) << "record 1 on disk: "
                               << (nodes.empty() ? "-" : NodeText(nodes[0]));
  }

  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  PosixFileSystem disk_;
  FaultyFileSystem counted_;  // counts the transfers only
  RecordFiles files_;
  int tree_ = 0;
  IndexState state_;
  // Declared last and so destroyed first, while the files_ and state_ it was built on still exist.
  std::unique_ptr<DuplicateIndex> index_;
};

using Engines = ::testing::Types<Literal, Fast>;
class EngineNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    // Every type other than Literal is reported as Fast, so a third engine needs its own branch
    // here.
    return std::is_same_v<T, Literal> ? "Literal" : "Fast";
  }
};
TYPED_TEST_SUITE(InsertKeyTest, Engines, EngineNames);

// The fixture has already called InitIndex once. The copy is filled with junk so that the reset is
// visible, and the single record expected on disk shows that a second call overwrites the root
// instead of appending another.
TYPED_TEST(InsertKeyTest, InitIndexWritesAnEmptyRoot) {
  this->state_.RootCopy = IndexNode{1, 2, 3, 4};
  this->index_->InitIndex();
  EXPECT_EQ(this->state_.RootCopy, IndexNode{});
  EXPECT_EQ(this->FileNodes(), std::vector<IndexNode>{IndexNode{}});
}

// 0x60 goes right of 0x50 to record 3, then left of 0x70, where the link is empty: two visits, and
// record 4 is linked from record 3. The repeated 0x30 leaves line number 2 in its node.
TYPED_TEST(InsertKeyTest, FollowsTheWorkedSequence) {
  this->Run({{
                 {0x50, 1, 0, 0, 1, {{0x50, 1, 0, 0}}},
                 {0x30, 2, 0, 1, 2, {{0x50, 1, 2, 0}, {0x30, 2, 0, 0}}},
                 {0x70, 3, 0, 1, 3, {{0x50, 1, 2, 3}, {0x30, 2, 0, 0}, {0x70, 3, 0, 0}}},
                 {0x30, 4, 2, 2, 3, {{0x50, 1, 2, 3}, {0x30, 2, 0, 0}, {0x70, 3, 0, 0}}},
                 {0x60, 4, 0, 2, 4},
             },
             {{0x50, 1, 2, 3}, {0x30, 2, 0, 0}, {0x70, 3, 4, 0}, {0x60, 4, 0, 0}},
             {0x50, 1, 0, 0}});
}

TYPED_TEST(InsertKeyTest, FindsEveryRepeatOfOneKeyAtTheRoot) {
  this->Run({{
                 {0xABCDEF01, 7, 0, 0, 1},
                 {0xABCDEF01, 8, 1, 1, 1},
                 {0xABCDEF01, 8, 1, 1, 1},
                 {0xABCDEF01, 8, 1, 1, 1},
             },
             {{0xABCDEF01, 7, 0, 0}},
             {0xABCDEF01, 7, 0, 0}});
}

// With no branching, the nth new key visits n-1 nodes: 50 is inserted after four visits, and
// finding it again takes five.
TYPED_TEST(InsertKeyTest, ChainsAscendingKeysThroughRightLinks) {
  this->Run({{
                 {10, 101, 0, 0, 1},
                 {20, 102, 0, 1, 2},
                 {30, 103, 0, 2, 3},
                 {40, 104, 0, 3, 4},
                 {50, 105, 0, 4, 5},
                 {50, 106, 5, 5, 5},
                 {10, 106, 1, 1, 5},
                 {30, 106, 3, 3, 5},
             },
             {{10, 101, 0, 2}, {20, 102, 0, 3}, {30, 103, 0, 4}, {40, 104, 0, 5}, {50, 105, 0, 0}},
             {10, 101, 0, 0}});
}

TYPED_TEST(InsertKeyTest, ChainsDescendingKeysThroughLeftLinks) {
  this->Run({{
                 {50, 1, 0, 0, 1},
                 {40, 2, 0, 1, 2},
                 {30, 3, 0, 2, 3},
                 {20, 4, 0, 3, 4},
                 {10, 5, 0, 4, 5},
                 {10, 6, 5, 5, 5},
                 {40, 6, 2, 2, 5},
             },
             {{50, 1, 2, 0}, {40, 2, 3, 0}, {30, 3, 4, 0}, {20, 4, 5, 0}, {10, 5, 0, 0}},
             {50, 1, 0, 0}});
}

// An empty root also has Key 0, so the key alone can't tell an empty index from one holding key 0.
// The second step must find record 1, not fill the root again.
TYPED_TEST(InsertKeyTest, TakesKeyZeroAsAnOrdinaryRoot) {
  this->Run({{
                 {0, 1, 0, 0, 1},
                 {0, 2, 1, 1, 1},
                 {0xFFFFFFFF, 2, 0, 1, 2},
                 {0xFFFFFFFF, 3, 2, 2, 2},
                 {0, 3, 1, 1, 2},
             },
             {{0, 1, 0, 2}, {0xFFFFFFFF, 2, 0, 0}},
             {0, 1, 0, 0}});
}

TYPED_TEST(InsertKeyTest, SendsKeyZeroLeftAndTheLargestKeyRight) {
  this->Run({{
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
              {0xFFFFFFFE, 5, 0, 0}},
             {0x80000000, 1, 0, 0}});
}

// Compared as signed numbers, 0x80000000 would be negative and go left of 0x7FFFFFFF; here it must
// become the right child, record 2.
TYPED_TEST(InsertKeyTest, ComparesKeysAsUnsignedNumbers) {
  this->Run({{
                 {0x7FFFFFFF, 1, 0, 0, 1},
                 {0x80000000, 2, 0, 1, 2},
                 {0x00000001, 3, 0, 1, 3},
                 {0x80000000, 4, 2, 2, 3},
             },
             {{0x7FFFFFFF, 1, 3, 2}, {0x80000000, 2, 0, 0}, {1, 3, 0, 0}},
             {0x7FFFFFFF, 1, 0, 0}});
}

// The literal engine does exactly what it counts: one node read per level
// through the record-file layer, the parent rewritten before the new node is
// appended.
class LiteralTransfers : public InsertKeyTest<Literal> {};

// 0x65 passes 0x50, 0x70 and 0x60, so it costs three reads and two writes, while the repeated 0x30
// costs two reads and no write. The first key also makes two writes, both to record 1.
TEST_F(LiteralTransfers, ReadsOneRecordPerLevelAndWritesParentThenNode) {
  const std::uint32_t keys[] = {0x50, 0x30, 0x70, 0x30, 0x60, 0x65};
  std::uint32_t line = 1;
  for (const std::uint32_t key : keys) {
    const long reads = counted_.Calls(FaultyFileSystem::Op::kRead);
    const long writes = counted_.Calls(FaultyFileSystem::Op::kWrite);
    index_->InsertKey(key, line);
    // The line number advances only for a key that was inserted.
    if (state_.FoundAt == 0) ++line;
    EXPECT_EQ(counted_.Calls(FaultyFileSystem::Op::kRead) - reads, state_.Accesses) << key;
    EXPECT_EQ(counted_.Calls(FaultyFileSystem::Op::kWrite) - writes, state_.FoundAt == 0 ? 2 : 0)
        << key;
  }
}

TEST_F(LiteralTransfers, AFailedAppendLeavesTheParentRewrittenAndNamesTheNodeWrite) {
  index_->InsertKey(0x50, 1);
  // Writes so far: the empty root, then record 1 twice. The next insertion
  // rewrites record 1 (call 4) and appends record 2 (call 5).
  counted_.FailCall(FaultyFileSystem::Op::kWrite, 5, EIO);
  EXPECT_EQ(testing::FailureOf([&] { index_->InsertKey(0x30, 2); }),
            (std::pair<int, int>(57, kSites.node_write)));
  // Left is already 2 although record 2 was never written, which pins the order: with the append
  // first, Left would still be 0. The extra parentheses keep the macro from splitting its argument
  // at the commas inside the braces.
  EXPECT_EQ(FileNodes(), std::vector<IndexNode>{(IndexNode{0x50, 1, 2, 0})});
}

}  // namespace
}  // namespace dupsweep
