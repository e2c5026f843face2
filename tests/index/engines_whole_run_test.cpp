// Whole runs of the program on the same log, once with the literal descent
// and with the hashed engine, by one thread and by teams of several, in
// memory and in slices: the same console transcript (with the worst case and
// the count of duplicates), exit code and files, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "fake_platform.h"
#include "host_file_system.h"
#include "key_sequences.h"
#include "log_builder.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using namespace dupsweep::testing;

struct Outcome {
  int exit_code = -1;
  std::string console;
  std::map<std::string, std::string> files;  // every file the run left, by name
};

Outcome RunOn(const std::string& log, IndexEngine engine, RunChoices choices = {}) {
  TempDir dir;
  WriteFile(dir / "SCAN.LOG", log);
  Outcome outcome;
  {
    ScopedChdir in(dir.path());
    FakeConsole console;
    ScriptedKeyboard keyboard("y");
    FakeClock clock;
    FakeInterrupts interrupts;
    HostFileSystem files;
    FakeDiagnostics diagnostics;
    Platform platform{console, keyboard, clock, files, interrupts, diagnostics};
    outcome.exit_code = RunConversion("scan.log", platform, engine, choices);
    outcome.console = console.output;
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    outcome.files[entry.path().filename().string()] = ReadFile(entry.path());
  }
  return outcome;
}

// A log of random keys with repeats, an ascending and a descending run, the
// extremes of the key range, signatures that are no hexadecimal number, and
// a few bytes after the last whole record.
std::string MixedLog() {
  std::vector<std::uint32_t> keys = WithRepeats(RandomKeys(31, 20000), 5, 31);
  for (const auto& part : {AscendingKeys(1500, 0x40000000, 1), DescendingKeys(800, 0x3FFFFFFF, 2),
                           ExtremeKeys(32, 2000)}) {
    keys.insert(keys.end(), part.begin(), part.end());
  }
  std::string log = LogOfKeys(keys);
  for (const char* signature : {"-1234567", "abcdefgh", "12 45 78", "GHIJKLMN", "-1234567"}) {
    log += Record(signature, 99);
  }
  log += LogOfKeys(AscendingKeys(300, 0x40000000, 1));  // repeats of the ascending run
  log += "partial record";
  return log;
}

// The hashed engine's runs: one thread, teams of several, and a budget that
// puts the index in slices (a team decides several at once and puts the
// index file's pieces together).
const struct HashedRun {
  const char* label;
  RunChoices choices;
} kHashedRuns[] = {
    {"one thread", {.threads = 1}},
    {"2 threads", {.threads = 2}},
    {"3 threads", {.threads = 3}},
    {"8 threads", {.threads = 8}},
    {"4 threads in slices of 64 KB", {.memory = 65536, .threads = 4}},
};

void ExpectSameFiles(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.exit_code, want.exit_code);
  EXPECT_EQ(got.console, want.console);
  ASSERT_EQ(got.files.size(), want.files.size());
  for (const auto& [name, bytes] : want.files) {
    ASSERT_TRUE(got.files.count(name)) << name;
    EXPECT_TRUE(got.files.at(name) == bytes) << name << " differs";
  }
}

void ExpectSameRuns(const std::string& log) {
  const Outcome literal = RunOn(log, IndexEngine::kLiteral);

  ASSERT_EQ(literal.exit_code, 0) << literal.console;
  ASSERT_NE(literal.console.find("Worst case:"), std::string::npos) << literal.console;
  const std::vector<std::string> names = {"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"};
  std::vector<std::string> left;
  for (const auto& [name, bytes] : literal.files) left.push_back(name);
  ASSERT_EQ(left, names);
  EXPECT_EQ(literal.files.at("SCAN.LOG").size() + literal.files.at("SCAN.DUP").size(),
            log.size() / 70 * 70);

  for (const HashedRun& run : kHashedRuns) {
    SCOPED_TRACE(run.label);
    ExpectSameFiles(RunOn(log, IndexEngine::kHashed, run.choices), literal);
  }
}

TEST(EnginesInAWholeRun, LeaveTheSameFilesAndReportOnAMixedLog) {
  const std::string log = MixedLog();
  ExpectSameRuns(log);
  EXPECT_NE(RunOn(log, IndexEngine::kHashed).console.find("Dupe(s) found:"), std::string::npos);
}

// A log of many blocks of the size a team reads at once (2 MiB), the last
// one short: teams of threads leave what one thread leaves.
TEST(EnginesInAWholeRun, TeamsOfThreadsLeaveWhatOneThreadLeavesOnALogOfManyBlocks) {
  std::vector<std::uint32_t> keys = WithRepeats(RandomKeys(41, 250000), 4, 41);
  const std::vector<std::uint32_t> ascending = AscendingKeys(60000, 0x10000000, 3);
  keys.insert(keys.end(), ascending.begin(), ascending.end());
  const std::string log = LogOfKeys(keys);
  ASSERT_GT(log.size(), std::size_t{3} * (2 << 20));
  const Outcome one = RunOn(log, IndexEngine::kHashed, {.threads = 1});
  ASSERT_EQ(one.exit_code, 0) << one.console;
  for (const unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ExpectSameFiles(RunOn(log, IndexEngine::kHashed, {.threads = threads}), one);
  }
}

class EnginesInAWholeRunOf : public ::testing::TestWithParam<KeySequence> {};

TEST_P(EnginesInAWholeRunOf, LeaveTheSameFilesAndReport) {
  ExpectSameRuns(LogOfKeys(GetParam().make()));
}

INSTANTIATE_TEST_SUITE_P(Sequences, EnginesInAWholeRunOf, ::testing::ValuesIn(EngineSequences()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dupsweep
