// The fast engine against the literal descent: the same key sequences, each
// engine over its own index file, with every result compared after every
// call and the index files and worst cases compared at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion_pass.h"
#include "files/record_files.h"
#include "index/index_node.h"
#include "key_sequences.h"
#include "platform/posix_file_system.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using namespace dupsweep::testing;

constexpr IndexSites kSites{1, 2, 3, 4};

std::string Describe(const IndexState& s) {
  char text[160];
  std::snprintf(text, sizeof text,
                "FoundAt %u Accesses %u NodeCount %u RootCopy (%08X, %u, %u, %u)", s.FoundAt,
                s.Accesses, s.NodeCount, s.RootCopy.Key, s.RootCopy.LineNo, s.RootCopy.Left,
                s.RootCopy.Right);
  return text;
}

// One engine over its own index file, built as the conversion pass builds it.
class EngineRun {
 public:
  EngineRun(const IndexEngine& engine, const std::filesystem::path& file)
      : files_(fs_), path_(file) {
    tree_ = files_.Open(path_.string(), IndexNode::kLength, 1, engine.tree_caching);
    index_ = engine.make(files_, tree_, state_, kSites);
    index_->InitIndex();
  }

  void Insert(std::uint32_t key, std::uint32_t line_no) {
    index_->InsertKey(key, line_no);
    worst_case_ = std::max(worst_case_, state_.Accesses);
  }
  std::string CloseAndRead() {
    files_.Close(tree_, 1);
    return ReadFile(path_);
  }
  const IndexState& state() const { return state_; }
  std::uint32_t worst_case() const { return worst_case_; }

 private:
  PosixFileSystem fs_;
  RecordFiles files_;
  std::filesystem::path path_;
  int tree_ = 0;
  IndexState state_;
  std::unique_ptr<DuplicateIndex> index_;
  std::uint32_t worst_case_ = 0;
};

enum class LineNumbers {
  kNewLogRecord,  // as the pass numbers them: records in the new log so far, plus 1
  kCallNumber,    // the call's own number, from 1
};

void ExpectEnginesAgree(const std::vector<std::uint32_t>& keys, LineNumbers numbering) {
  TempDir dir;
  EngineRun literal(LiteralIndexEngine(), dir / "LITERAL.TRE");
  EngineRun fast(DefaultIndexEngine(), dir / "FAST.TRE");
  std::uint32_t unique = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t line_no =
        numbering == LineNumbers::kNewLogRecord ? unique + 1 : static_cast<std::uint32_t>(i + 1);
    literal.Insert(keys[i], line_no);
    fast.Insert(keys[i], line_no);
    const IndexState& want = literal.state();
    const IndexState& got = fast.state();
    if (got.FoundAt != want.FoundAt || got.Accesses != want.Accesses ||
        got.NodeCount != want.NodeCount || !(got.RootCopy == want.RootCopy)) {
      ADD_FAILURE() << "call " << i << ", key " << std::hex << keys[i] << std::dec
                    << "\n  literal: " << Describe(want) << "\n  fast:    " << Describe(got);
      return;
    }
    if (want.FoundAt == 0) ++unique;
  }
  EXPECT_EQ(fast.worst_case(), literal.worst_case());

  const std::string want = literal.CloseAndRead();
  const std::string got = fast.CloseAndRead();
  ASSERT_EQ(want.size(), IndexNode::kLength * std::max<std::uint32_t>(1, unique));
  ASSERT_EQ(got.size(), want.size());
  const auto differ = std::mismatch(want.begin(), want.end(), got.begin());
  EXPECT_TRUE(differ.first == want.end())
      << "index files differ first in record " << (differ.first - want.begin()) / 16 + 1;
}

// Literal descents over sorted keys cost a read per level of a chain, so
// those sequences stay a few thousand keys long.
const KeySequence kSequences[] = {
    {"Random1", [] { return RandomKeys(1, 20000); }},
    {"Random2", [] { return RandomKeys(2, 20000); }},
    {"Random3LargeWithRepeats", [] { return WithRepeats(RandomKeys(3, 100000), 7, 3); }},
    {"RandomEveryOtherARepeat", [] { return WithRepeats(RandomKeys(4, 20000), 2, 4); }},
    {"FewDistinctKeysManyRepeats", [] { return PooledKeys(5, 20000, 300); }},
    {"OneKeyOnly", [] { return PooledKeys(6, 2000, 1); }},
    {"Ascending", [] { return AscendingKeys(5000, 1000, 7); }},
    {"AscendingWithRepeats", [] { return WithRepeats(AscendingKeys(3000, 0, 1), 5, 7); }},
    {"Descending", [] { return DescendingKeys(3000, 0xFFFFFFFF, 3); }},
    {"DescendingWithRepeats", [] { return WithRepeats(DescendingKeys(3000, 0x9000, 1), 4, 8); }},
    {"ZigZag", [] { return ZigZagKeys(3000, 1000); }},
    {"ZigZagWithRepeats", [] { return WithRepeats(ZigZagKeys(3000, 1), 3, 9); }},
    {"ExtremesOfTheRange", [] { return ExtremeKeys(10, 20000); }},
    {"NarrowRangeMidway", [] { return NarrowRangeKeys(11, 4000, 0x80000000, 1500); }},
    {"NarrowRangeAtZero", [] { return NarrowRangeKeys(12, 4000, 750, 1500); }},
    {"NarrowRangeAtTheTop", [] { return NarrowRangeKeys(13, 4000, 0xFFFFFFFF - 750, 1500); }},
    {"GapFilling", [] { return GapFillingKeys(300000, 14000, false); }},
    {"GapFillingMirrored", [] { return GapFillingKeys(300000, 14000, true); }},
    {"GapFillingWithRepeats", [] { return WithRepeats(GapFillingKeys(100000, 1, false), 3, 14); }},
};

class EnginesAgree : public ::testing::TestWithParam<KeySequence> {};

TEST_P(EnginesAgree, OnEveryCallAndInTheIndexFile) {
  ExpectEnginesAgree(GetParam().make(), LineNumbers::kNewLogRecord);
}

INSTANTIATE_TEST_SUITE_P(Sequences, EnginesAgree, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return info.param.name; });

// Each node carries the LineNo it was given, whatever numbers the caller uses.
TEST(EnginesAgreeOnLineNumbers, WhenEachCallPassesItsOwnNumber) {
  ExpectEnginesAgree(WithRepeats(RandomKeys(20, 20000), 3, 20), LineNumbers::kCallNumber);
  ExpectEnginesAgree(WithRepeats(GapFillingKeys(20000, 3, true), 4, 21), LineNumbers::kCallNumber);
}

}  // namespace
}  // namespace dupsweep
