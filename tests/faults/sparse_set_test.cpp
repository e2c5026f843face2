// --check on files whose sizes claim far more than they hold: sparse files
// of 300,000,000 records take a few kilobytes of disk. The check streams
// them and stops at the first record that is wrong, in the memory of a small
// set.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "conversion_model.h"
#include "log_builder.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kClaimed = 300'000'000;
// Far less than one 16-byte node per claimed record would take.
constexpr std::uint64_t kMemoryLimit = std::uint64_t{1} << 30;
// Less than one bit per claimed record would take, beside the program.
constexpr std::uint64_t kSmallLimit = std::uint64_t{32} << 20;

std::string Node(std::uint32_t key, std::uint32_t line) {
  std::string node;
  for (const std::uint32_t v : {key, line, std::uint32_t{0}, std::uint32_t{0}}) AppendLE(node, v);
  return node;
}

TEST(SparseSet, CheckStopsAtTheFirstWrongRecordWithoutMemoryForAllOfThem) {
  if (const char* why = NoAddressSpaceLimitHere()) GTEST_SKIP() << why;
  const struct {
    const char* label;
    std::uint32_t whole;  // real records at the start of the new log and the index
    std::string problem;
  } rows[] = {
      {"nothing real", 0, "Inconsistent: SCAN.TRE record 1: LineNo 0, not 1\n"},
      {"one real record", 1, "Inconsistent: SCAN.TRE record 2: LineNo 0, not 2\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    testing::TempDir dir;
    std::string log, tree;
    for (std::uint32_t n = 1; n <= row.whole; ++n) {
      log += testing::RecordForKey(0x1000 + n, static_cast<int>(n));
      tree += Node(0x1000 + n, n);
    }
    testing::WriteFile(dir.path() / "SCAN.LOG", log);
    testing::WriteFile(dir.path() / "SCAN.TRE", tree);
    testing::WriteFile(dir.path() / "SCAN.DUP", "");
    fs::resize_file(dir.path() / "SCAN.LOG", kClaimed * kRecord);
    fs::resize_file(dir.path() / "SCAN.TRE", kClaimed * kNode);
    // With the default budget, and in slices under a small one in far less
    // address space than a bit per claimed record takes; with an old log
    // that claims as many records too.
    for (const bool with_old : {false, true}) {
      if (with_old) {
        testing::WriteFile(dir.path() / "SCAN.OLD", log);
        fs::resize_file(dir.path() / "SCAN.OLD", kClaimed * kRecord);
      }
      // With a team of sixteen too: its threads' heaps must not take the
      // address space the budget counts on.
      for (const auto& [args, limit] :
           {std::pair{std::vector<std::string>{"--check", "scan.log"}, kMemoryLimit},
            std::pair{std::vector<std::string>{"--check", "--threads", "16", "scan.log"},
                      kMemoryLimit},
            std::pair{std::vector<std::string>{"--check", "--memory", "4M", "scan.log"},
                      kSmallLimit}}) {
        SCOPED_TRACE(::testing::PrintToString(args) + (with_old ? ", with SCAN.OLD" : ""));
        const Ran ran =
            RunProgram({.args = args, .cwd = dir.path(), .address_space_limit = limit}, "");
        EXPECT_EQ(ran.exit.code, 1) << ran.err;
        EXPECT_EQ(ran.out, row.problem);
        EXPECT_EQ(ran.err, "");
      }
    }
  }
}

// A set of 1,300,000 records (1,235,000 nodes) converted by the program in
// `dir` as SCAN.LOG: 12 bytes a node alone take more than half of kSetLimit.
constexpr std::uint64_t kSetLimit = std::uint64_t{24} << 20;
void MakeLargeSet(const fs::path& dir) {
  constexpr std::uint32_t kRecords = 1'300'000;
  {
    std::string block;
    std::ofstream log(dir / "scan.log", std::ios::binary);
    for (std::uint32_t n = 1; n <= kRecords; ++n) {
      // Distinct keys scattered over the range, and every tenth a repeat.
      const std::uint32_t key = n % 10 == 0 ? (n / 2) * 2654435761u : n * 2654435761u;
      block += testing::RecordForKey(key, static_cast<int>(n));
      if (block.size() >= (std::size_t{1} << 20) || n == kRecords) {
        log.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
      }
    }
  }
  ASSERT_EQ(RunProgram({.args = {"scan.log"}, .cwd = dir}).exit.code, 0);
}

// The folder's entries with their sizes and times: too large to keep.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Entries(const fs::path& dir) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> seen;
  for (const auto& entry : fs::directory_iterator(dir)) {
    seen[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
  }
  return seen;
}

// A set whose check in memory takes more than the default budget (half of
// the address-space limit here): the check works in slices with temporary
// files and says what the check without a limit says, of the set as the
// conversion made it and spoiled, and leaves the folder as it was.
TEST(SparseSet, CheckOfALargeSetStaysWithinAnAddressSpaceLimit) {
  if (const char* why = NoAddressSpaceLimitHere()) GTEST_SKIP() << why;
  constexpr std::uint64_t kLimit = kSetLimit;
  testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeLargeSet(dir.path()));
  const auto check = [&](std::optional<std::uint64_t> limit) {
    const auto before = Entries(dir.path());
    const Ran ran = RunProgram(
        {.args = {"--check", "scan.log"}, .cwd = dir.path(), .address_space_limit = limit}, "");
    EXPECT_EQ(Entries(dir.path()), before);
    return ran;
  };
  const Ran whole = check(kLimit);
  EXPECT_EQ(whole.exit.code, 0) << whole.err;
  EXPECT_EQ(whole.out.substr(0, 4), "OK: ") << whole.out;
  EXPECT_EQ(whole.out, check(std::nullopt).out);
  EXPECT_EQ(whole.err, "");
  // A byte of the old log changed far into it.
  {
    std::fstream old(dir.path() / "SCAN.OLD", std::ios::binary | std::ios::in | std::ios::out);
    old.seekp(std::streamoff{kRecord} * 1'000'000 + 3);
    old.put('#');
  }
  const Ran spoiled = check(kLimit);
  const Ran reference = check(std::nullopt);
  EXPECT_EQ(spoiled.exit.code, 1) << spoiled.err;
  EXPECT_EQ(reference.exit.code, 1) << reference.err;
  EXPECT_EQ(spoiled.out, reference.out);
  EXPECT_EQ(spoiled.err, reference.err);
}

// A conversion of the new log of such a set looks at the set before its
// prompt, to say that --undo would bring back the SCAN.OLD it would delete:
// that look keeps within the run's budget as --check does, so under the
// limit the hint is the one given without it, and the answer n changes
// nothing.
TEST(SparseSet, TheLookAtAStaleSetBeforeThePromptStaysWithinAnAddressSpaceLimit) {
  if (const char* why = NoAddressSpaceLimitHere()) GTEST_SKIP() << why;
  testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeLargeSet(dir.path()));
  const auto before = Entries(dir.path());
  const Ran reference = RunProgram({.args = {"scan.log"}, .cwd = dir.path()}, "n\n");
  const Ran limited = RunProgram(
      {.args = {"scan.log"}, .cwd = dir.path(), .address_space_limit = kSetLimit}, "n\n");
  EXPECT_NE(reference.err.find("--undo scan.log would bring it back"), std::string::npos)
      << reference.err;
  EXPECT_EQ(limited.exit.code, 0);
  EXPECT_EQ(limited.out, reference.out);
  EXPECT_EQ(limited.err, reference.err);
  EXPECT_EQ(Entries(dir.path()), before);
}

}  // namespace
}  // namespace dupsweep::faults
