// The program's first steps, run for real: the usage line, the missing log
// with the wrap rule, names with blanks, and logs that carry one of their own
// output names.

#include "e2e_fixture.h"
#include "log_builder.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;

class StartUpTest : public E2eTest {};

TEST_F(StartUpTest, NoNameGivesOnlyTheUsageLine) {
  Put("SCAN.LOG", LogOfKeys({1, 2}));
  const Snapshot before = Snap();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {""}, {" "}, {"   "}, {" ", "  "}}) {
    SCOPED_TRACE("arguments: " + std::to_string(args.size()));
    const RunResult run = Run(args);
    EXPECT_EQ(run.out, "Usage: DupSweep <LogFileName>\n");
    EXPECT_EQ(run.exit_code, 255);
    EXPECT_EQ(Snap(), before);
  }
}

TEST_F(StartUpTest, MissingLogIsNamedUpperCasedAndWrapped) {
  const std::string fits(70, 'n');    // "Log file: " and the name fill the line
  const std::string wraps(71, 'n');   // one more: the name starts a new line
  const std::string longer(90, 'n');  // longer than a line: written in place
  const std::string upper70(70, 'N'), upper71(71, 'N'), upper90(90, 'N');
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"scan.log"}, "Log file: SCAN.LOG doesn't exist!\n"},
      {{"  scan.log"}, "Log file: SCAN.LOG doesn't exist!\n"},
      {{"\tscan.log"}, "Log file: \tSCAN.LOG doesn't exist!\n"},
      {{"a.log", "b"}, "Log file: A.LOG B doesn't exist!\n"},
      {{"scan.log "}, "Log file: SCAN.LOG  doesn't exist!\n"},
      {{"b\xC3\xA4r.log"}, "Log file: B\xC3\x84R.LOG doesn't exist!\n"},
      {{fits}, "Log file: " + upper70 + "\n doesn't exist!\n"},
      {{wraps}, "Log file: \n" + upper71 + "\n doesn't exist!\n"},
      {{longer}, "Log file: " + upper90 + " doesn't exist!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const RunResult run = Run(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(fs::is_empty(Dir()));
  }
}

TEST_F(StartUpTest, TwoWordsNameOneFile) {
  const std::string log = LogOfKeys({7, 8, 7});
  Put("a.log b", log);
  Put("a.log", LogOfKeys({9}));
  const RunResult run = Run({"a.log", "b"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Conversion want = Convert(log);
  ExpectLines(run.out, TranscriptLines({"A.LOG B", "A.TRE", "A.DUP"}, want));
  // The new log keeps the name the log had on disk.
  EXPECT_EQ(Names(Snap()),
            (std::vector<std::string>{"A.DUP", "A.OLD", "A.TRE", "a.log", "a.log b"}));
  EXPECT_EQ(Get("a.log b"), want.new_log);
  EXPECT_EQ(Get("A.OLD"), log);
}

TEST_F(StartUpTest, TrailingBlankStaysPartOfTheName) {
  Put("scan.log", LogOfKeys({1}));
  Put("scan.log ", LogOfKeys({1, 2, 3}));
  const Snapshot before = Snap();
  const RunResult run = Run({"scan.log "}, "n\n");
  EXPECT_EQ(run.exit_code, 0);
  ExpectLines(run.out, DialogueLines("SCAN.LOG ", 3, "n"));
  EXPECT_EQ(Snap(), before);
}

// A log that is one of its own outputs would be deleted or overwritten by
// its own run: it is refused before anything changes.
TEST_F(StartUpTest, LogNamedLikeItsOwnOutputIsRefused) {
  struct Case {
    std::string name;
    std::string link_to;  // made a hard link ("=" prefix: symbolic) to this file
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"SCAN.OLD", "", "SCAN.OLD"},
                                         {"SCAN.TRE", "", "SCAN.TRE"},
                                         {"SCAN.DUP", "", "SCAN.DUP"},
                                         {"scan.dup", "", "SCAN.DUP"},
                                         {"SCAN.LOG", "SCAN.DUP", "SCAN.LOG"},
                                         {"SCAN.LOG", "=SCAN.OLD", "SCAN.LOG"}}) {
    SCOPED_TRACE(c.name + " " + c.link_to);
    if (c.link_to.starts_with("=") && !testing::CanMakeSymlinks()) continue;
    Renew();
    Put("OTHER.LOG", LogOfKeys({5}));
    if (c.link_to.empty()) {
      Put(c.name, LogOfKeys({1, 2, 1}));
    } else if (c.link_to[0] == '=') {
      Put(c.link_to.substr(1), LogOfKeys({1, 2, 1}));
      fs::create_symlink(c.link_to.substr(1), Path(c.name));
    } else {
      Put(c.link_to, LogOfKeys({1, 2, 1}));
      fs::create_hard_link(Path(c.link_to), Path(c.name));
    }
    const Snapshot before = Snap();
    const RunResult run = Run({c.name});
    EXPECT_EQ(run.exit_code, 1);
    const std::string shown = "Log file: " + c.shown + " ";
    EXPECT_EQ(run.out.rfind(shown, 0), 0u) << run.out;
    EXPECT_EQ(SplitLines(run.out).size(), 1u) << run.out;
    EXPECT_TRUE(run.out.ends_with("!\n")) << run.out;
    EXPECT_EQ(Snap(), before);
  }
}

}  // namespace
}  // namespace dupsweep::e2e
