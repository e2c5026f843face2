// The record a run keeps of itself while the log lies aside. A run killed
// outright (the file system made to vanish at a chosen call, so nothing after
// it reaches the disk) leaves it behind, and the next run puts the disk back
// from it before anything else: also when that run is killed in its turn at
// any of its steps, a third run still converts the whole log. A record that
// does not match the disk, or a file under its name that is not ours, makes
// the run stop before its banner and change nothing.

#include "rules/run_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conversion_model.h"
#include "driver/dupsweep.h"
#include "driver/put_back.h"
#include "failure_and_snapshot.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "platform/posix_file_system.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;
using testing::FaultyFileSystem;

const std::string kRecord = "SCAN-DUPSWEEP.RUN";
const std::string kTwin = "scan.log";
const std::string kTwinBytes = "another file, named like the log in other letters\n";
const std::string kRecovered =
    "a run of SCAN.LOG was killed before it finished; its outputs are deleted and SCAN.LOG is "
    "back under its own name";

struct Ran {
  int exit_code = -1;
  bool vanished = false;
  long calls = 0;
  std::string console;
  std::vector<std::string> diagnostics;
};

// One run in `dir`, answered `answer`, killed at call `vanish_at` (0: not).
Ran RunIn(const fs::path& dir, const std::string& answer, long vanish_at = 0) {
  testing::ScopedChdir cd(dir);
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  if (vanish_at > 0) faulty.VanishAtCall(vanish_at);
  testing::FakeServices fakes(answer);
  Platform platform = fakes.On(faulty);
  Ran ran;
  try {
    ran.exit_code = RunDupSweep("scan.log", platform, IndexEngine::kLiteral);
  } catch (const FaultyFileSystem::Vanished&) {
    ran.vanished = true;
  }
  ran.calls = faulty.TotalCalls();
  ran.console = fakes.console.output;
  ran.diagnostics = fakes.diagnostics.lines;
  return ran;
}

void Restore(const fs::path& dir, const Entries& entries) {
  for (const auto& [name, bytes] : entries) testing::WriteFile(dir / name, bytes);
}

int CopiesOf(const Entries& entries, const std::string& log) {
  int copies = 0;
  for (const auto& [name, bytes] : entries) copies += bytes == log ? 1 : 0;
  return copies;
}

class RunRecordTest : public ::testing::Test {
 protected:
  RunRecordTest() : log_(faults::MakeLog(40, 25, 17)), clean_(faults::Convert(log_)) {}

  // A whole conversion of the log, the twin untouched beside it.
  void ExpectConverted(const fs::path& dir, const Ran& ran) const {
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_TRUE(ran.console.ends_with("Done!\n"));
    const Entries files = testing::Snapshot(dir);
    EXPECT_EQ(files, (Entries{{"SCAN.DUP", clean_.dups},
                              {"SCAN.LOG", clean_.new_log},
                              {"SCAN.OLD", log_},
                              {"SCAN.TRE", clean_.tree},
                              {kTwin, kTwinBytes}}));
  }

  std::string log_;
  faults::Conversion clean_;
};

TEST_F(RunRecordTest, AKilledRunIsPutBackByTheNextOneAlsoWhenThatIsKilledAtAnyStep) {
  long clean_calls = 0;
  {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    const Ran ran = RunIn(dir.path(), "y");
    ExpectConverted(dir.path(), ran);
    clean_calls = ran.calls;
  }
  int second_runs = 0;
  // Moments spread over the pass, the last one just before the record goes.
  for (const long moment :
       {clean_calls / 4, clean_calls / 2, clean_calls * 3 / 4, clean_calls - 1}) {
    SCOPED_TRACE("first run killed at call " + std::to_string(moment) + " of " +
                 std::to_string(clean_calls));
    Entries killed;
    {
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
      ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
      killed = testing::Snapshot(dir.path());
    }
    ASSERT_EQ(killed.count(kRecord), 1u) << "killed while the log lies aside";
    ASSERT_TRUE(faults::SameBytes(killed.at("SCAN.OLD"), log_));

    // Run again, answered n: the disk as before the killed run.
    long recovery_calls = 0;
    {
      testing::TempDir dir;
      Restore(dir.path(), killed);
      const Ran ran = RunIn(dir.path(), "n");
      EXPECT_EQ(ran.exit_code, 0);
      EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kRecovered});
      EXPECT_EQ(testing::Snapshot(dir.path()), (Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
      recovery_calls = ran.calls - 3;  // then the log is measured: open, size, close
    }
    // Killed in its turn at each of its steps, then a third run answered y.
    for (long step = 1; step <= recovery_calls; ++step) {
      SCOPED_TRACE("second run killed at call " + std::to_string(step));
      testing::TempDir dir;
      Restore(dir.path(), killed);
      ASSERT_TRUE(RunIn(dir.path(), "y", step).vanished);
      const Entries between = testing::Snapshot(dir.path());
      EXPECT_EQ(CopiesOf(between, log_), 1) << "the log's bytes under exactly one name";
      EXPECT_EQ(between.at(kTwin), kTwinBytes);
      ExpectConverted(dir.path(), RunIn(dir.path(), "y"));
      ++second_runs;
    }
  }
  std::printf("4 killed runs, %d reruns killed in their turn, each followed by a third run\n",
              second_runs);
}

// Records that cannot be acted on: the run says what is wrong and what to
// do, ends with exit code 2 before its banner, and changes nothing.
TEST_F(RunRecordTest, ARecordThatDoesNotMatchOrIsNotOursChangesNothing) {
  const std::string partial = log_.substr(0, 140);
  auto record = [](const std::string& log, std::uint64_t size, const std::string& old) {
    return EncodeRunRecord({log, size, old});
  };
  struct Case {
    const char* label;
    Entries disk;
    bool directory;    // the record's name is a directory
    std::string said;  // the start of the one line on the diagnostics
  };
  const std::string mismatch = kRecord + " records a run that did not finish, but ";
  const Case cases[] = {
      {"foreign file",
       {{"SCAN.LOG", log_}, {kRecord, "my own notes\n"}},
       false,
       kRecord + " is not a record of DupSweep"},
      {"directory", {{"SCAN.LOG", log_}}, true, kRecord + " cannot be read"},
      {"other size",
       {{"SCAN.OLD", log_}, {"SCAN.LOG", partial}, {kRecord, record("SCAN.LOG", 71, "SCAN.OLD")}},
       false,
       mismatch + "SCAN.OLD is not the size the record gives"},
      {"damaged",
       {{"SCAN.OLD", log_}, {"SCAN.LOG", partial}, {kRecord, "DupSweep run record 1\nlog 8:SC"}},
       false,
       mismatch + "it is damaged"},
      {"cut short, the log moved",
       {{"SCAN.OLD", log_}, {"SCAN.LOG", partial}, {kRecord, ""}},
       false,
       mismatch + "it was cut short, and SCAN.OLD is there"},
      {"another folder's",
       {{"SCAN.OLD", log_},
        {"SCAN.LOG", partial},
        {kRecord, record("WORK/SCAN.LOG", log_.size(), "WORK/SCAN.OLD")}},
       false,
       mismatch + "it is damaged or was written for another folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), c.disk);
    if (c.directory) fs::create_directory(dir / kRecord);
    const Entries before = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.console, "") << "stopped before the banner";
    ASSERT_EQ(ran.diagnostics.size(), 1u);
    EXPECT_TRUE(ran.diagnostics[0].starts_with(c.said)) << ran.diagnostics[0];
    EXPECT_EQ(testing::Snapshot(dir.path()), before);
  }
}

// A record whose run had not moved the log yet (or was put back since) is
// only deleted, and the run goes on as usual; so is one cut short, as by a
// kill while it was being written.
TEST_F(RunRecordTest, ARecordWithoutItsMovedLogIsOnlyDeleted) {
  for (const std::string& record : {EncodeRunRecord({"SCAN.LOG", log_.size(), "SCAN.OLD"}),
                                    std::string(), std::string("Dup")}) {
    SCOPED_TRACE("record \"" + record + "\"");
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}, {kRecord, record}});
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{"deleted " + kRecord +
                                                        ", left by a run that had not moved "
                                                        "SCAN.LOG aside"});
    ExpectConverted(dir.path(), ran);
  }
}

// Putting back that fails at one of its steps says what failed, where the
// log is and what to do; the record stays where it is needed, and the next
// run finishes the job.
TEST_F(RunRecordTest, PuttingBackThatFailsSaysWhereTheLogIsAndTheNextRunFinishes) {
  using Op = FaultyFileSystem::Op;
  struct Case {
    const char* label;
    Op op;
    long k;  // counted from the start of putting back
    std::string said;
    Entries left;  // besides the twin
  };
  const std::string safe =
      "the run did not finish and the disk could not be put back (deleting SCAN.LOG failed "
      "with error 57): the log is safe in SCAN.OLD; run DupSweep on SCAN.LOG again to put it "
      "back, or by hand delete the outputs, rename SCAN.OLD to SCAN.LOG and delete " +
      kRecord;
  const Case cases[] = {
      {"deleting the new log", Op::kRemove, 1, safe, {{"SCAN.OLD", log_}, {"SCAN.LOG", ""}}},
      {"renaming the log back",
       Op::kRename,
       1,
       "the run did not finish and the disk could not be put back (renaming SCAN.OLD to "
       "SCAN.LOG failed with error 57): the log is safe in SCAN.OLD; run DupSweep on SCAN.LOG "
       "again to put it back, or by hand delete the outputs, rename SCAN.OLD to SCAN.LOG and "
       "delete " +
           kRecord,
       {{"SCAN.OLD", log_}}},
      {"deleting the record",
       Op::kRemove,
       2,
       "the run did not finish; SCAN.LOG is back under its own name, but deleting " + kRecord +
           " failed with error 57; delete " + kRecord + " by hand",
       {{"SCAN.LOG", log_}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    {
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      FaultyFileSystem faulty(posix);
      PutBack put_back(faulty);
      put_back.WriteRecord(kRecord, {"SCAN.LOG", log_.size(), "SCAN.OLD"});
      ASSERT_EQ(faulty.Rename("SCAN.LOG", "SCAN.OLD"), 0);
      put_back.LogMoved();
      FileSystem::Handle handle;
      ASSERT_EQ(faulty.CreateNew("SCAN.LOG", &handle, 0644), 0);
      faulty.Close(handle);
      faulty.FailCall(c.op, faulty.Calls(c.op) + c.k, EIO);
      testing::FakeDiagnostics diagnostics;
      put_back.Undo({"SCAN.LOG"}, diagnostics);
      EXPECT_EQ(diagnostics.lines, std::vector<std::string>{c.said});
    }
    Entries left = c.left;
    left[kRecord] = EncodeRunRecord({"SCAN.LOG", log_.size(), "SCAN.OLD"});
    left[kTwin] = kTwinBytes;
    EXPECT_EQ(testing::Snapshot(dir.path()), left);

    const Ran next = RunIn(dir.path(), "n");
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(testing::Snapshot(dir.path()), (Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
  }
}

}  // namespace
}  // namespace dupsweep
