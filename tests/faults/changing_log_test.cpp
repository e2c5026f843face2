// A log that changes under the program, and other runs that start while one
// is under way. The log is measured for the survey, then again on the handle
// held since then once it has been moved aside: the pass converts exactly
// what it held at that moment, read through that handle whatever its name
// leads to meanwhile. A second run finds the first one's record locked and
// changes nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "in_process_run.h"

namespace dupsweep::faults {
namespace {

const std::string kRecord = "SCAN-RUN";
const std::string kInProgress =
    "a run of SCAN.LOG is in progress (it holds SCAN-RUN): nothing was changed; run again once "
    "it has finished";

// The keyboard of a run that types its answer, having done `at_prompt`
// first: what happens to the disk while the prompt waits.
class PromptKeyboard final : public Keyboard {
 public:
  PromptKeyboard(std::string_view answer, std::function<void()> at_prompt)
      : keys_(answer), at_prompt_(std::move(at_prompt)) {}
  void BeginLine() override {}
  void EndLine() override {}
  Key ReadKey() override {
    if (at_prompt_) {
      const std::function<void()> act = std::move(at_prompt_);
      at_prompt_ = nullptr;
      act();
    }
    return keys_.ReadKey();
  }

 private:
  testing::ScriptedKeyboard keys_;
  std::function<void()> at_prompt_;
};

struct Ran {
  int exit_code = -1;
  bool vanished = false;
  std::string console;
  std::vector<std::string> diagnostics;
};

struct Moments {
  std::function<void()> at_prompt;
  // Told of every call just before it reaches the file system, with its
  // operation and its number among the calls of that operation.
  std::function<void(FaultyFileSystem&, Op, long)> each;
  long vanish_at = 0;  // killed outright at this call
};

Moments AtPrompt(std::function<void()> act) {
  Moments m;
  m.at_prompt = std::move(act);
  return m;
}

// The pass's first read of the log: the first is the look at its first
// records before the prompt.
constexpr long kPassFirstRead = 2;

// The pass's first close, of the log once its records are read: every
// output is made and written down in the run record by then.
constexpr long kPassFirstClose = 1;

// Killed outright at the call about to be made.
void KillNow(FaultyFileSystem& faulty) {
  faulty.VanishAtCall(faulty.TotalCalls() + 1);
}

// `act` done once, just before call `k` of `op`.
Moments Before(Op op, long k, std::function<void(FaultyFileSystem&)> act,
               std::function<void()> at_prompt = nullptr) {
  Moments m;
  m.at_prompt = std::move(at_prompt);
  m.each = [op, k, act = std::move(act)](FaultyFileSystem& faulty, Op now, long n) {
    if (now == op && n == k) act(faulty);
  };
  return m;
}

// One run in the current folder, answered `answer`.
Ran RunHere(const std::string& answer, Moments moments = {}) {
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  if (moments.each) {
    faulty.BeforeEachCall([&](Op op, long) { moments.each(faulty, op, faulty.Calls(op) + 1); });
  }
  if (moments.vanish_at > 0) faulty.VanishAtCall(moments.vanish_at);
  testing::FakeServices fakes;
  PromptKeyboard keyboard(answer, moments.at_prompt);
  Platform platform{fakes.console, keyboard,         fakes.clock,
                    faulty,        fakes.interrupts, fakes.diagnostics};
  Ran ran;
  try {
    ran.exit_code = RunConversion("scan.log", platform, IndexEngine::kHashed);
  } catch (const FaultyFileSystem::Vanished&) {
    ran.vanished = true;
  }
  ran.console = fakes.console.output;
  ran.diagnostics = fakes.diagnostics.lines;
  return ran;
}

void Append(const std::string& name, const std::string& bytes) {
  const std::string now = testing::ReadFile(name);
  testing::WriteFile(name, now + bytes);
}

class ChangingLogTest : public ::testing::Test {
 protected:
  ChangingLogTest()
      : cd_(dir_.path()), log_(faults::MakeLog(40, 25, 31)), more_(faults::MakeLog(5, 5, 77)) {
    testing::WriteFile("SCAN.LOG", log_);
  }

  // The folder emptied, as for a fresh start (it stays the working folder).
  void Clear() const {
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
  }

  // A finished conversion of `log`, the survey having counted `surveyed`.
  void ExpectConverted(const Ran& ran, const std::string& log, std::size_t surveyed,
                       const std::string& old) const {
    EXPECT_EQ(ran.exit_code, 0) << ran.console;
    EXPECT_TRUE(ran.console.ends_with("Done!\n")) << ran.console;
    EXPECT_NE(ran.console.find("Old LOG file: SCAN.LOG, ( " + std::to_string(surveyed) + "  lines"),
              std::string::npos)
        << "the survey keeps the count it measured";
    const faults::Conversion want = faults::Convert(log);
    const Entries files = testing::Snapshot(dir_.path());
    ASSERT_EQ(files.size(), 4u);
    EXPECT_TRUE(faults::SameBytes(files.at("SCAN.LOG"), want.new_log));
    EXPECT_TRUE(faults::SameBytes(files.at("SCAN.DUP"), want.dups));
    EXPECT_TRUE(faults::SameBytes(files.at("SCAN.TRE"), want.tree));
    EXPECT_TRUE(faults::SameBytes(files.at("SCAN.OLD"), old));
  }

  testing::TempDir dir_;
  testing::ScopedChdir cd_;
  std::string log_;
  std::string more_;
};

// Grown or cut short while the prompt waits: the pass converts what the log
// holds once it is moved, and never makes up a record.
TEST_F(ChangingLogTest, AtThePromptThePassConvertsWhatTheLogHoldsWhenItIsMoved) {
  const Ran grown = RunHere("y", AtPrompt([&] { Append("SCAN.LOG", more_); }));
  ExpectConverted(grown, log_ + more_, 40, log_ + more_);
  EXPECT_TRUE(grown.diagnostics.empty());
}

TEST_F(ChangingLogTest, CutShortAtThePromptNoRecordIsMadeUp) {
  const std::string kept = log_.substr(0, 3 * 70);
  const Ran shrunk = RunHere("y", AtPrompt([&] { fs::resize_file("SCAN.LOG", kept.size()); }));
  ExpectConverted(shrunk, kept, 40, kept);
  EXPECT_TRUE(shrunk.diagnostics.empty());
}

// Bytes added once the log was moved and measured stay in SCAN.OLD; one line
// says how many the new log lacks.
TEST_F(ChangingLogTest, BytesAddedAfterTheRenameStayInTheOldLogAndOneLineSaysSo) {
  const Ran ran = RunHere("y", Before(Op::kRead, kPassFirstRead,
                                      [&](FaultyFileSystem&) { Append("SCAN.OLD", more_ + "x"); }));
  ExpectConverted(ran, log_, 40, log_ + more_ + "x");
  EXPECT_EQ(ran.diagnostics,
            std::vector<std::string>{"SCAN.OLD grew by " + std::to_string(more_.size() + 1) +
                                     " bytes after it was moved aside; they stay in it, and the "
                                     "new log does not hold them"});
}

// Cut short once measured: the pass meets the end before the records it
// counted, which is error 38 with the disk put back, not records of zeros.
TEST_F(ChangingLogTest, ALogCutShortDuringThePassIsError38AndIsPutBack) {
  const std::string kept = log_.substr(0, 3 * 70);
  const Ran ran = RunHere("y", Before(Op::kRead, kPassFirstRead, [&](FaultyFileSystem&) {
                            fs::resize_file("SCAN.OLD", kept.size());
                          }));
  EXPECT_EQ(ran.exit_code, 2);
  EXPECT_TRUE(faults::EndsWithReport(ran.console, 38, 41)) << ran.console;
  EXPECT_EQ(ran.diagnostics,
            std::vector<std::string>{"cannot read SCAN.OLD: it ended before the records it held "
                                     "when it was moved aside; SCAN.LOG is back under its own "
                                     "name"});
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), Entries{{"SCAN.LOG", kept}}));
}

// Another user swaps SCAN.OLD for a link to a file only root may read. Once
// the run has checked SCAN.OLD it reads the log through its own handle, and
// a swap before the check is caught: never does the secret reach an output.
TEST_F(ChangingLogTest, SwappingTheOldLogForALinkNeverCopiesWhatTheLinkLeadsTo) {
  const std::string secret = faults::MakeLog(40, 40, 999);
  testing::WriteFile("secret", secret);
  ASSERT_EQ(chmod("secret", 0600), 0);
  const auto swap = [](FaultyFileSystem&) {
    fs::rename("SCAN.OLD", "moved-away");
    fs::create_symlink("secret", "SCAN.OLD");
  };
  {
    SCOPED_TRACE("swapped once checked, as the pass starts");
    const Ran ran = RunHere("y", Before(Op::kRead, kPassFirstRead, swap));
    EXPECT_EQ(ran.exit_code, 0) << ran.console;
    const faults::Conversion want = faults::Convert(log_);
    const Entries files = testing::Snapshot(dir_.path());
    EXPECT_TRUE(faults::SameBytes(files.at("SCAN.LOG"), want.new_log));
    EXPECT_TRUE(faults::SameBytes(files.at("SCAN.DUP"), want.dups));
    EXPECT_TRUE(faults::SameBytes(files.at("moved-away"), log_));
  }
  Clear();
  testing::WriteFile("SCAN.LOG", log_);
  testing::WriteFile("secret", secret);
  {
    SCOPED_TRACE("swapped just after the rename, before the check");
    // Just after the rename, the old log is looked at on its handle, then
    // by its name: the swap comes between the rename and those looks.
    Moments moments;
    bool renamed = false, swapped = false;
    moments.each = [&](FaultyFileSystem& faulty, Op op, long) {
      if (op == Op::kRename) renamed = true;
      if (renamed && !swapped && op == Op::kSize) {
        swapped = true;
        swap(faulty);
      }
    };
    const Ran ran = RunHere("y", moments);
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_TRUE(faults::EndsWithReport(ran.console, 53, 31)) << ran.console;
    ASSERT_EQ(ran.diagnostics.size(), 1u);
    EXPECT_NE(ran.diagnostics[0].find("SCAN.OLD is no longer the log that was moved aside"),
              std::string::npos)
        << ran.diagnostics[0];
    const Entries files = testing::Snapshot(dir_.path());
    EXPECT_TRUE(faults::SameBytes(files.at("moved-away"), log_)) << "the log, where it was put";
    EXPECT_EQ(files.count("SCAN.LOG"), 0u) << "the link is not renamed to the log's name";
    EXPECT_TRUE(fs::is_symlink("SCAN.OLD"));
    EXPECT_EQ(files.count("SCAN.TRE") + files.count("SCAN.DUP"), 0u);
    EXPECT_EQ(files.count(kRecord), 1u) << "kept for the user: the log is not where it was";
  }
}

// Killed outright after the log grew at the prompt: the next run puts the
// whole grown log back under its name (the record holds who the log was
// once moved), answered n; nothing is lost.
TEST_F(ChangingLogTest, KilledAfterTheLogGrewAtThePromptTheNextRunPutsItAllBack) {
  const std::string grown = log_ + more_;
  const Ran killed = RunHere(
      "y", Before(Op::kClose, kPassFirstClose, KillNow, [&] { Append("SCAN.LOG", more_); }));
  ASSERT_TRUE(killed.vanished);
  ASSERT_EQ(testing::Snapshot(dir_.path()).count(kRecord), 1u);
  const Ran next = RunHere("n");
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(next.diagnostics,
            std::vector<std::string>{"a run of SCAN.LOG was killed before it finished; its outputs "
                                     "are deleted and SCAN.LOG is back under its own name"});
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), Entries{{"SCAN.LOG", grown}}));
  // Cut short at the prompt, killed, then rerun: the same.
  const std::string kept = grown.substr(0, 2 * 70);
  ASSERT_TRUE(RunHere("y", Before(Op::kClose, kPassFirstClose, KillNow,
                                  [&] {
                                    fs::resize_file("SCAN.LOG",
                                                    static_cast<std::uintmax_t>(kept.size()));
                                  }))
                  .vanished);
  EXPECT_EQ(RunHere("n").exit_code, 0);
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), Entries{{"SCAN.LOG", kept}}));
}

// A second run started while the first converts, or while the first puts a
// killed run's disk back: it finds the record held, says so and changes
// nothing, whatever it is answered; the first one finishes as if alone.
TEST_F(ChangingLogTest, ASecondRunDuringThePassOrARecoveryChangesNothing) {
  std::vector<Ran> second;
  const auto run_second = [&](FaultyFileSystem&) {
    const Entries before = testing::Snapshot(dir_.path());
    for (const char* answer : {"n", "y"}) {
      second.push_back(RunHere(answer));
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), before))
          << "answered " << answer;
    }
  };
  const Ran first = RunHere("y", Before(Op::kRead, kPassFirstRead, run_second));
  ExpectConverted(first, log_, 40, log_);
  ASSERT_EQ(second.size(), 2u);
  for (const Ran& ran : second) {
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.console, "");
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kInProgress});
  }

  // Killed in its pass; the next run's recovery is under way (it is about to
  // rename SCAN.OLD back) when a third one starts.
  Clear();
  testing::WriteFile("SCAN.LOG", log_);
  ASSERT_TRUE(RunHere("y", Before(Op::kClose, kPassFirstClose, KillNow)).vanished);
  second.clear();
  const Ran recovering = RunHere("n", Before(Op::kRename, 1, run_second));
  EXPECT_EQ(recovering.exit_code, 0);
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), Entries{{"SCAN.LOG", log_}}));
  ASSERT_EQ(second.size(), 2u);
  for (const Ran& ran : second) {
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kInProgress});
  }
}

// A log whose name takes 250 of the 255 bytes a name may have: every output
// name fits, and so does the record's.
TEST_F(ChangingLogTest, ALogWithA250ByteNameConverts) {
  const std::string base(246, 'L');
  fs::rename("SCAN.LOG", base + ".LOG");
  PosixFileSystem posix;
  testing::FakeServices fakes("y");
  Platform platform = fakes.On(posix);
  EXPECT_EQ(RunConversion(base + ".log", platform, IndexEngine::kHashed), 0)
      << fakes.console.output;
  EXPECT_TRUE(fakes.console.output.ends_with("Done!\n")) << fakes.console.output;
  const Entries files = testing::Snapshot(dir_.path());
  EXPECT_EQ(files.size(), 4u);
  EXPECT_TRUE(faults::SameBytes(files.at(base + ".OLD"), log_));
  EXPECT_TRUE(faults::SameBytes(files.at(base + ".LOG"), faults::Convert(log_).new_log));
}

}  // namespace
}  // namespace dupsweep::faults
