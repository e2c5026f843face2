// Whole runs of the program on the same log, once with the literal descent
// and once with the hashed engine: the same console transcript (with the
// worst case and the count of duplicates), exit code and files, byte for
// byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/dupsweep.h"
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

Outcome RunOn(const std::string& log, IndexEngine engine) {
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
    outcome.exit_code = RunDupSweep("scan.log", platform, engine);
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

void ExpectSameRuns(const std::string& log) {
  const Outcome literal = RunOn(log, IndexEngine::kLiteral);
  const Outcome hashed = RunOn(log, IndexEngine::kHashed);

  ASSERT_EQ(literal.exit_code, 0) << literal.console;
  ASSERT_NE(literal.console.find("Worst case:"), std::string::npos) << literal.console;
  const std::vector<std::string> names = {"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"};
  std::vector<std::string> left;
  for (const auto& [name, bytes] : literal.files) left.push_back(name);
  ASSERT_EQ(left, names);
  EXPECT_EQ(literal.files.at("SCAN.LOG").size() + literal.files.at("SCAN.DUP").size(),
            log.size() / 70 * 70);

  EXPECT_EQ(hashed.exit_code, literal.exit_code);
  EXPECT_EQ(hashed.console, literal.console);
  ASSERT_EQ(hashed.files.size(), literal.files.size());
  for (const auto& [name, bytes] : literal.files) {
    ASSERT_TRUE(hashed.files.count(name)) << name;
    EXPECT_TRUE(hashed.files.at(name) == bytes) << name << " differs";
  }
}

TEST(EnginesInAWholeRun, LeaveTheSameFilesAndReportOnAMixedLog) {
  const std::string log = MixedLog();
  ExpectSameRuns(log);
  EXPECT_NE(RunOn(log, IndexEngine::kHashed).console.find("Dupe(s) found:"), std::string::npos);
}

class EnginesInAWholeRunOf : public ::testing::TestWithParam<KeySequence> {};

TEST_P(EnginesInAWholeRunOf, LeaveTheSameFilesAndReport) {
  ExpectSameRuns(LogOfKeys(GetParam().make()));
}

INSTANTIATE_TEST_SUITE_P(Sequences, EnginesInAWholeRunOf, ::testing::ValuesIn(EngineSequences()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dupsweep
