// --check on files whose sizes claim far more than they hold: sparse files
// of 300,000,000 records take a few kilobytes of disk. The check streams
// them and stops at the first record that is wrong, in the memory of a small
// set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace dupsweep::faults
