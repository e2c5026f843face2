// The options, run for real: --help and --version on standard output, an
// unknown option on standard error, a lone "--", and --check on a converted
// set, a corrupted one and an incomplete one, none of them changed.

#include "e2e_fixture.h"
#include "log_builder.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;

class OptionsTest : public E2eTest {};

TEST_F(OptionsTest, HelpVersionAndUnknownOptionsChangeNothing) {
  Put("SCAN.LOG", LogOfKeys({1, 2, 1}));
  const Snapshot before = Snap();

  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: dupsweep [--] LOGFILE\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("man dupsweep"), std::string::npos);
  EXPECT_EQ(Run({"SCAN.LOG", "--help"}).out, help.out) << "--help wins over a conversion";

  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "DupSweep 1.2\n");

  for (const std::string option : {"--frob", "--HELP", "--check=SCAN.LOG"}) {
    SCOPED_TRACE(option);
    const RunResult bad = RunBinary({option, "SCAN.LOG"}, Dir(), std::string("y\n"));
    EXPECT_EQ(bad.exit_code, 255);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "dupsweep: unknown option '" + option + "' (see 'dupsweep --help')\n");
  }
  EXPECT_EQ(Snap(), before);
}

TEST_F(OptionsTest, ALoneDoubleDashLetsALogNameStartWithTwoDashes) {
  const std::string log = LogOfKeys({3, 3, 4});
  Put("--X.LOG", log);
  const RunResult run = Run({"--", "--x.log"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  ExpectLines(run.out, TranscriptLines({"--X.LOG", "--X.TRE", "--X.DUP"}, Convert(log)));
  EXPECT_EQ(Get("--X.OLD"), log);

  const RunResult check = Run({"--check", "--", "--x.log"});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(check.out.rfind("OK: 2 records, 1 dupe, 2 nodes, --X.OLD matches;", 0), 0u)
      << check.out;
}

TEST_F(OptionsTest, CheckTellsAConsistentSetFromACorruptAndAnIncompleteOne) {
  const std::string log = LogOfKeys({0x50, 0x30, 0x70, 0x30, 0x60});
  Put("scan.log", log);
  ASSERT_EQ(Run({"scan.log"}).exit_code, 0);
  const Snapshot converted = Snap();

  const RunResult good = Run({"--check", "scan.log"});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, "OK: 4 records, 1 dupe, 4 nodes, SCAN.OLD matches; worst case: " +
                          std::to_string(Convert(log).worst) + " disk accesses.\n");
  EXPECT_EQ(Snap(), converted);

  std::string tree = Get("SCAN.TRE");
  tree[4] = 7;  // LineNo of record 1
  Put("SCAN.TRE", tree);
  const Snapshot corrupted = Snap();
  const RunResult bad = Run({"--check", "scan.log"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "Inconsistent: SCAN.TRE record 1: LineNo 7, not 1\n");
  EXPECT_EQ(Snap(), corrupted);

  fs::remove(Path("SCAN.DUP"));
  const Snapshot incomplete = Snap();
  const RunResult missing = RunBinary({"--check", "scan.log"}, Dir(), std::nullopt);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "dupsweep: cannot check: SCAN.DUP doesn't exist\n");
  EXPECT_EQ(Snap(), incomplete) << "nothing created";

  const RunResult unnamed = RunBinary({"--check", " "}, Dir(), std::nullopt);
  EXPECT_EQ(unnamed.exit_code, 255);
  EXPECT_EQ(unnamed.err,
            "dupsweep: --check needs the name of a log file (see 'dupsweep --help')\n");
}

}  // namespace
}  // namespace dupsweep::e2e
