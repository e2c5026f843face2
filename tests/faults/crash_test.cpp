// The program stopped from outside while it converts a large log: killed
// outright at random moments, or asked to stop by a signal it catches.
// Whatever the moment, the log's bytes must survive under exactly one name,
// and what the outputs hold must be what a clean run writes, cut short.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "child_process.h"
#include "conversion_model.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

// A log that takes the program a few hundred milliseconds: a million
// records, about half of them repeats.
const std::string& LargeLog() {
  static const std::string log = MakeLog(1000000, 700000, 9);
  return log;
}

const Conversion& LargeLogConverted() {
  static const Conversion conversion = Convert(LargeLog());
  return conversion;
}

std::vector<std::string> NamesOf(const Entries& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

TEST(Crash, KilledAtAnyMomentTheLogSurvivesUnderExactlyOneName) {
  const std::string& log = LargeLog();
  const Conversion& clean = LargeLogConverted();

  // How long a whole run takes here, to spread the moments over it.
  std::chrono::steady_clock::duration whole{};
  {
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    const auto start = std::chrono::steady_clock::now();
    const Ran ran = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt});
    whole = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(ran.exit.code, 0) << ran.out;
    const Entries files = FilesIn(dir.path());
    ASSERT_TRUE(SameBytes(files.at("SCAN.LOG"), clean.new_log));
    ASSERT_TRUE(SameBytes(files.at("SCAN.DUP"), clean.dups));
  }

  constexpr int kTrials = 50;
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 11 / 10);
  int before_rename = 0, during_pass = 0, finished = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const long delay_us = moment(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " + std::to_string(delay_us) +
                 " us");
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    Child child({{"scan.log"}, dir.path(), false, std::nullopt});
    child.Send("y\n");
    child.CloseInput();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    child.Signal(SIGKILL);
    const Child::Exit exit = child.Wait();
    ASSERT_FALSE(exit.timed_out);

    const Entries files = FilesIn(dir.path());
    for (const std::string& name : NamesOf(files)) {
      EXPECT_TRUE(name == "SCAN.LOG" || name == "SCAN.OLD" || name == "SCAN.TRE" ||
                  name == "SCAN.DUP")
          << "unexpected " << name;
    }
    int copies = 0;
    for (const auto& [name, bytes] : files) copies += bytes == log ? 1 : 0;
    EXPECT_EQ(copies, 1) << "the log's bytes must lie under exactly one name";
    if (files.count("SCAN.OLD") == 0) {
      ++before_rename;
      EXPECT_TRUE(files.count("SCAN.LOG") != 0 && files.at("SCAN.LOG") == log);
      continue;
    }
    EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log)) << "SCAN.OLD";
    if (files.count("SCAN.LOG") != 0) {
      EXPECT_TRUE(IsPrefix(files.at("SCAN.LOG"), clean.new_log)) << "new log";
    }
    if (files.count("SCAN.DUP") != 0) {
      EXPECT_TRUE(IsPrefix(files.at("SCAN.DUP"), clean.dups)) << "duplicates file";
    }
    ++(exit.code == 0 ? finished : during_pass);
  }
  std::printf("%d trials: %d killed before the rename, %d after it, %d after the end\n", kTrials,
              before_rename, during_pass, finished);
}

struct Stop {
  const char* name;
  int signal;
  int exit_code;
};
void PrintTo(const Stop& c, std::ostream* os) {
  *os << c.name;
}

class StopSignal : public ::testing::TestWithParam<Stop> {};

// Sent once the progress line has been repainted, well into the pass: the
// pass ends at the next record, the files are written out and closed, and
// the terminal is put back as it was.
TEST_P(StopSignal, DuringThePassFlushesTheOutputsAndRestoresTheTerminal) {
  const Stop& stop = GetParam();
  const std::string& log = LargeLog();
  testing::TempDir dir;
  testing::WriteFile(dir / "SCAN.LOG", log);

  Child child({{"scan.log"}, dir.path(), true, std::nullopt});
  ASSERT_TRUE(child.WaitForOutput("Do you want to proceed (y/N)? ")) << child.out();
  ASSERT_TRUE(child.WaitForRawMode());
  child.Send("y\r");
  ASSERT_TRUE(child.WaitForOutput("Working on line: ", 2)) << child.out();
  child.Signal(stop.signal);
  const Child::Exit exit = child.Wait();

  EXPECT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.signal, 0) << "the program must end by itself";
  EXPECT_EQ(exit.code, stop.exit_code);
  EXPECT_EQ(child.out().find("Done!"), std::string::npos);
  EXPECT_EQ(child.out().find("Error"), std::string::npos);
  EXPECT_EQ(child.out().back(), '\n') << "the program ends on a fresh line";

  const termios before = child.TerminalBefore();
  const termios after = child.TerminalNow();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(before.c_cc), NCCS));

  const Entries files = FilesIn(dir.path());
  ASSERT_EQ(NamesOf(files),
            (std::vector<std::string>{"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"}));
  EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log)) << "the log must be intact in SCAN.OLD";
  // Every record taken is in its file, and the index holds exactly their
  // keys.
  const long taken = ProcessedRecords(log, files.at("SCAN.LOG"), files.at("SCAN.DUP"));
  ASSERT_GE(taken, 0) << "the outputs (" << files.at("SCAN.LOG").size() << " and "
                      << files.at("SCAN.DUP").size()
                      << " bytes) are no state the pass passes through";
  EXPECT_LT(static_cast<std::size_t>(taken), log.size() / kRecord) << "the pass was not cut short";
  EXPECT_TRUE(SameBytes(files.at("SCAN.TRE"), ConvertPrefix(log, taken).tree)) << "index file";
  std::printf("stopped after %ld of %zu records\n", taken, log.size() / kRecord);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(Stop{"SIGINT", SIGINT, 130},
                                           Stop{"SIGTERM", SIGTERM, 143},
                                           Stop{"SIGHUP", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dupsweep::faults
