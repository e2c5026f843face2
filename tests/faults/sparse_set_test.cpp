// --check on files whose sizes claim far more than they hold: sparse files
// of 300,000,000 records take a few kilobytes of disk. The check streams
// them and stops at the first record that is wrong, in the memory of a small
// set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>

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

std::string Node(std::uint32_t key, std::uint32_t line) {
  std::string node;
  for (const std::uint32_t v : {key, line, std::uint32_t{0}, std::uint32_t{0}}) AppendLE(node, v);
  return node;
}

TEST(SparseSet, CheckStopsAtTheFirstWrongRecordWithoutMemoryForAllOfThem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  if (const char* valgrind = std::getenv("DUPSWEEP_TEST_VALGRIND"); valgrind && *valgrind) {
    GTEST_SKIP() << "memcheck does not run under an address-space limit";
  }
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
    const Ran ran = RunProgram(
        {.args = {"--check", "scan.log"}, .cwd = dir.path(), .address_space_limit = kMemoryLimit},
        "");
    EXPECT_EQ(ran.exit.code, 1) << ran.err;
    EXPECT_EQ(ran.out, row.problem);
    EXPECT_EQ(ran.err, "");
  }
}

// A set whose check in memory takes more than the default budget (half of
// the address-space limit here): the check works in slices with temporary
// files and says what the check without a limit says, of the set as the
// conversion made it and spoiled, and leaves the folder as it was.
TEST(SparseSet, CheckOfALargeSetStaysWithinAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
  if (const char* valgrind = std::getenv("DUPSWEEP_TEST_VALGRIND"); valgrind && *valgrind) {
    GTEST_SKIP() << "memcheck does not run under an address-space limit";
  }
  // 12 bytes a node alone would take more than half of the limit.
  constexpr std::uint32_t kRecords = 1'300'000;
  constexpr std::uint64_t kLimit = std::uint64_t{24} << 20;
  testing::TempDir dir;
  {
    std::string block;
    std::ofstream log(dir.path() / "scan.log", std::ios::binary);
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
  ASSERT_EQ(RunProgram({.args = {"scan.log"}, .cwd = dir.path()}).exit.code, 0);
  // The folder's entries with their sizes and times: too large to keep.
  const auto entries = [&] {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> seen;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      seen[entry.path().filename().string()] = {entry.file_size(), entry.last_write_time()};
    }
    return seen;
  };
  const auto check = [&](std::optional<std::uint64_t> limit) {
    const auto before = entries();
    const Ran ran = RunProgram(
        {.args = {"--check", "scan.log"}, .cwd = dir.path(), .address_space_limit = limit}, "");
    EXPECT_EQ(entries(), before);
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

}  // namespace
}  // namespace dupsweep::faults
