// Files that another user of a shared folder may have planted: links that
// lead nowhere where the program reads, names with wildcards given to
// --check. Opening a file to read it never creates one.

#ifndef _WIN32
#include <unistd.h>
#endif

#include "e2e_fixture.h"
#include "failure_and_snapshot.h"
#include "log_builder.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;

#ifdef _WIN32
// Where a look by name does not tell whose a file is, the advice begins so.
const std::string kOwnerUntold = "whose it is cannot be told without opening it: if it is yours, ";
#endif

class SharedFolderTest : public E2eTest {
 protected:
  // A link under `name` to a file in the folder "elsewhere", which is there
  // but empty: opening the link with creation would make the file.
  bool PlantDanglingLink(const std::string& name) {
    if (!testing::CanMakeSymlinks()) return false;
    fs::create_directory(Path("elsewhere"));
    fs::create_symlink(Path("elsewhere") / "TARGET", Path(name));
    return true;
  }
  void ExpectNothingElsewhere() {
    EXPECT_TRUE(fs::is_empty(Path("elsewhere"))) << "a file was created through the link";
  }
};

// The log's name leads nowhere: the log does not exist.
TEST_F(SharedFolderTest, ALinkThatLeadsNowhereAsTheLogIsALogThatDoesNotExist) {
  for (const char* name : {"SCAN.LOG", "scan.log"}) {
    SCOPED_TRACE(name);
    Renew();
    if (!PlantDanglingLink(name)) GTEST_SKIP() << "no symbolic links on this system";
    const Snapshot before = Snap();
    for (const char* answer : {"n\n", "y\n"}) {
      const RunResult run = Run({"scan.log"}, answer);
      EXPECT_EQ(run.out, "Log file: SCAN.LOG doesn't exist!\n");
      EXPECT_EQ(run.exit_code, 1);
      ExpectNothingElsewhere();
      EXPECT_TRUE(testing::SameEntries(Snap(), before));
    }
  }
}

// A link to a real log, standing as the log: its run would read one file
// and rename another, so it is refused before the banner, whatever the
// answer or the option, and nothing changes. The file it leads to is
// converted as usual.
TEST_F(SharedFolderTest, ALinkToALogIsRefusedBeforeThePrompt) {
  if (!testing::CanMakeSymlinks()) GTEST_SKIP() << "no symbolic links on this system";
  const std::string log = LogOfKeys({1, 2, 1});
  Put("real.log", log);
  fs::create_symlink("real.log", Path("scan.log"));
  const Snapshot before = Snap();
  const std::string refusal =
      "dupsweep: scan.log is a link: nothing was changed; a log is converted only under its own "
      "name, never through a link, so run dupsweep on the file it leads to\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"scan.log"}, {"-y", "scan.log"}, {"-n", "scan.log"}}) {
    SCOPED_TRACE(args.front());
    const RunResult run = Run(args, std::string("y\n"), refusal);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "") << "refused before the banner";
    EXPECT_TRUE(testing::SameEntries(Snap(), before));
  }
  EXPECT_EQ(Run({"real.log"}).exit_code, 0);
  EXPECT_EQ(Get("REAL.OLD"), log);
}

// A link planted under the run record's name, wherever it leads (nowhere
// too), holds no record and stops every run, since the run keeps its record
// under that name: the conversion (whatever the answer), --check and --undo
// refuse with what to do, and a dry run warns of it. The user's own the
// user moves away; another user's (a sticky folder lets nobody else move
// it) that user or the folder's owner. It is never followed: the run never
// writes its own record through it, nothing appears where it leads, and
// what is there is left as it is.
TEST_F(SharedFolderTest, ALinkAsTheRunRecordHoldsNoRecordAndSaysWhatToDoInEveryMode) {
  if (!testing::CanMakeSymlinks()) GTEST_SKIP() << "no symbolic links on this system";
  const std::string log = LogOfKeys({1, 2, 1});
  struct Case {
    const char* label;
    bool to_a_file;
    bool others;
  };
  const Case cases[] = {
      {"the user's own, leading nowhere", false, false},
      {"the user's own, leading to a file", true, false},
#ifndef _WIN32
      {"another user's, leading nowhere", false, true},
      {"another user's, leading to a file", true, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    Put("scan.log", log);
    ASSERT_EQ(Run({"scan.log"}).exit_code, 0);  // a set for --check and --undo to look at
    ASSERT_TRUE(PlantDanglingLink("SCAN-RUN"));
    if (c.to_a_file) Put("elsewhere/TARGET", "DupSweep run record 2\n");
    // The user's own that leads to a file may stand for a record of his:
    // that file is to take its place, not the link be moved away.
    const std::string own =
        c.to_a_file ? "what it leads to may be the record of a run of yours: put that very file "
                      "in the link's place if it is, or move the link away if it is not (move "
                      "or delete nothing else), then run again"
                    : "move it away, then run again";
    const std::string others =
        "you may not be allowed to move it: ask that user or the folder's owner to move it away, "
        "then run again";
#ifdef _WIN32
    const std::string advice = kOwnerUntold + own + "; if it is another user's, " + others;
#else
    if (c.others) {
      ASSERT_EQ(lchown(Path("SCAN-RUN").c_str(), 12345, 12345), 0);
    }
    const std::string advice = c.others ? "it belongs to another user, so " + others : own;
#endif
    const std::string link =
        "SCAN-RUN is a link (DupSweep never makes one, and does not follow it); DupSweep keeps "
        "the record of a run under this name";
    const Snapshot before = Snap();
    const auto unchanged = [&] {
      EXPECT_TRUE(testing::SameEntries(Snap(), before));
      if (!c.to_a_file) ExpectNothingElsewhere();
    };
    for (const char* answer : {"y\n", "n\n"}) {
      SCOPED_TRACE(answer);
      const RunResult run = Run({"scan.log"}, std::string(answer),
                                "dupsweep: " + link + ": nothing was changed; " + advice + "\n");
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.out, "") << "refused before the banner";
      unchanged();
    }
    const RunResult check =
        Run({"--check", "scan.log"}, std::nullopt,
            "dupsweep: cannot check: " + link + ": a conversion of SCAN.LOG would stop there; " +
                advice + "\n");
    EXPECT_EQ(check.exit_code, 2);
    unchanged();
    const RunResult undo =
        Run({"--undo", "-y", "scan.log"}, std::nullopt,
            "dupsweep: cannot undo: " + link + ": a conversion of SCAN.LOG would stop there; " +
                advice + "; nothing was changed\n");
    EXPECT_EQ(undo.exit_code, 2);
    unchanged();
    const RunResult dry = RunBinary({"-n", "scan.log"}, Dir(), std::nullopt);
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_TRUE(dry.err.starts_with("dupsweep: warning: " + link +
                                    ": a run would stop there, and this one leaves it alone; " +
                                    advice + "\n"))
        << dry.err;
    unchanged();
  }
}

// A folder under the run record's name holds no record, and stops every run
// (the run keeps its record under that name) with what to do. The user's
// own the user moves away; where a look by name does not tell whose it is
// (Windows), the message says so and gives the advice for both.
TEST_F(SharedFolderTest, AFolderUnderTheRunRecordsNameSaysWhatToDoAsFarAsItsOwnerIsKnown) {
  Put("scan.log", LogOfKeys({1, 2, 1}));
  fs::create_directory(Path("SCAN-RUN"));
  const Snapshot before = Snap();
#ifdef _WIN32
  const std::string advice = kOwnerUntold +
                             "move it away, then run again; if it is another user's, you may not "
                             "be allowed to move it: ask that user or the folder's owner to move "
                             "it away, then run again";
#else
  const std::string advice = "move it away, then run again";
#endif
  const RunResult run =
      Run({"scan.log"}, std::string("y\n"),
          "dupsweep: SCAN-RUN cannot be read, as it is no ordinary file (a folder, a FIFO, a "
          "device or the like); DupSweep keeps the record of a run under this name: nothing was "
          "changed; " +
              advice + "\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(testing::SameEntries(Snap(), before));
}

// A converted set, records added to its log since, and the record of a run
// of that log killed while it wrote its first lines: empty, or cut short
// inside them. That run had deleted and moved nothing (it does so only once
// those lines are whole and durable), so SCAN.OLD is not its log: --check
// says that run changed nothing, and the next run deletes the record with
// one line and goes on, on every system.
TEST_F(SharedFolderTest, ARecordCutShortInItsFirstLinesBesideAConvertedSetIsOnlyDeleted) {
  const std::string log = LogOfKeys({1, 2, 1});
  for (const std::string& record :
       {std::string(), std::string("DupSweep run record 2\nlog 8:scan.l")}) {
    SCOPED_TRACE("\"" + record + "\"");
    for (const auto& entry : fs::directory_iterator(Dir())) fs::remove_all(entry.path());
    Put("scan.log", log);
    ASSERT_EQ(Run({"scan.log"}).exit_code, 0);
    Put("scan.log", Get("scan.log") + LogOfKeys({3, 2}));
    Put("SCAN-RUN", record);
    fs::permissions(Path("SCAN-RUN"), fs::perms::owner_read | fs::perms::owner_write);
    const Snapshot before = Snap();
    const RunResult check = RunBinary({"--check", "scan.log"}, Dir(), std::nullopt);
    EXPECT_EQ(check.exit_code, 2);
    EXPECT_EQ(check.err,
              "dupsweep: cannot check: SCAN-RUN is there: a run of SCAN.LOG was killed before it "
              "finished (or is still under way), before it moved the log aside, so it changed "
              "nothing; --undo of SCAN.LOG, or a conversion of it, deletes SCAN-RUN first, then "
              "does what it does without it\n");
    EXPECT_EQ(Snap(), before);
    const RunResult run = RunBinary({"scan.log"}, Dir(), std::string("n\n"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.err.starts_with(
        "dupsweep: deleted SCAN-RUN, left by a run that had not moved SCAN.LOG aside; SCAN.OLD "
        "was there before that run, and is not its log\n"))
        << run.err;
    Snapshot left = before;
    left.erase("SCAN-RUN");
    EXPECT_EQ(Snap(), left);
  }
}

// --check promises to change nothing: a link that leads nowhere as the old
// log is an old log that is not there.
TEST_F(SharedFolderTest, CheckTakesALinkThatLeadsNowhereAsNoOldLogAndCreatesNothing) {
  const std::string log = LogOfKeys({5, 6, 5});
  Put("scan.log", log);
  ASSERT_EQ(Run({"scan.log"}).exit_code, 0);
  fs::remove(Path("SCAN.OLD"));
  if (!PlantDanglingLink("SCAN.OLD")) GTEST_SKIP() << "no symbolic links on this system";
  const Snapshot before = Snap();
  const RunResult check = Run({"--check", "scan.log"});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.out.rfind("OK: 2 records, 1 dupe, 2 nodes, no SCAN.OLD;", 0), 0u) << check.out;
  ExpectNothingElsewhere();
  EXPECT_TRUE(testing::SameEntries(Snap(), before));
}

// A name with wildcards names no one log: a conversion refuses it, and so
// does --check, without creating a file under the pattern's name.
TEST_F(SharedFolderTest, CheckRefusesANameWithWildcardsAndCreatesNothing) {
  Put("scan1.log", LogOfKeys({1, 2, 1}));
  ASSERT_EQ(Run({"scan1.log"}).exit_code, 0);
  const Snapshot converted = Snap();
  for (const char* name : {"scan?.log", "scan*.log", "SCAN1.*", "*"}) {
    SCOPED_TRACE(name);
    const RunResult check = RunBinary({"--check", name}, Dir(), std::nullopt);
    EXPECT_EQ(check.exit_code, 2);
    EXPECT_EQ(check.out, "");
    EXPECT_NE(check.err.find("has a wildcard"), std::string::npos) << check.err;
    EXPECT_TRUE(testing::SameEntries(Snap(), converted));
  }
  const RunResult conversion =
      Run({"scan?.log"}, "y\n",
          "dupsweep: cannot open SCAN?.LOG: the name has a wildcard; nothing was changed\n");
  EXPECT_EQ(conversion.exit_code, 2);
  EXPECT_TRUE(conversion.out.ends_with("Error 64 at pgm-ctr: 11")) << conversion.out;
  EXPECT_TRUE(testing::SameEntries(Snap(), converted));
}

// A name typed with controls reaches standard error escaped, on every system:
// a missing log named on the command line is enough.
TEST_F(SharedFolderTest, StandardErrorShowsTheControlsOfATypedNameEscaped) {
  const RunResult check = RunBinary({"--check", "\x1B[31mscan\x07.log"}, Dir(), std::nullopt);
  EXPECT_EQ(check.exit_code, 2);
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "dupsweep: cannot check: \\x1B[31MSCAN\\x07.LOG doesn't exist\n");
  EXPECT_TRUE(fs::is_empty(Dir()));
}

#ifndef _WIN32
// Through a pipe the screen's text keeps its bytes, names included: what
// reads it gets what the program would write to a file. Standard error
// escapes every control and every byte that is not UTF-8 (Windows allows
// no such names).
TEST_F(SharedFolderTest, ThroughAPipeNamesKeepTheirBytesAndStandardErrorEscapesThem) {
  const std::string name = "\x1B[31mscan\xFF.log";
  const std::string log = LogOfKeys({1, 2, 1});
  Put(name, log);
  fs::create_directory(Path("\x1B[31MSCAN\xFF.TRE"));  // the run fails, and says so
  const RunResult run = Run({name}, "y\n",
                            "dupsweep: cannot delete \\x1B[31MSCAN\\xFF.TRE: it is no ordinary "
                            "file; \\x1B[31mscan\\xFF.log is back under its own name\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(SplitLines(run.out)[3], SurveyLine("\x1B[31MSCAN\xFF.LOG", 3));
  EXPECT_EQ(Get(name), log);
}
#endif

}  // namespace
}  // namespace dupsweep::e2e
