// The options, run for real: --help and --version on standard output, an
// unknown option on standard error, a lone "--", -y answering the prompt, -n
// changing nothing, and --check on a converted set, a corrupted one and an
// incomplete one, none of them changed.

#include <functional>
#include <regex>

#include "e2e_fixture.h"
#include "log_builder.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;

class OptionsTest : public E2eTest {
 protected:
  // The log converted in a fresh folder, then the set spoilt: what the disk
  // holds then.
  Snapshot ConvertedAndSpoilt(const std::string& log, const std::function<void()>& spoil) {
    Renew();
    Put("scan.log", log);
    EXPECT_EQ(Run({"scan.log"}).exit_code, 0);
    spoil();
    return Snap();
  }
};

TEST_F(OptionsTest, HelpVersionAndUnknownOptionsChangeNothing) {
  Put("SCAN.LOG", LogOfKeys({1, 2, 1}));
  const Snapshot before = Snap();

  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: dupsweep [-y] [--] LOGFILE\n", 0), 0u) << help.out;
#ifdef _WIN32
  // The ZIP brings the manual as text beside the program; there is no man.
  EXPECT_NE(help.out.find("dupsweep.txt"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("man dupsweep"), std::string::npos) << help.out;
#else
  EXPECT_NE(help.out.find("man dupsweep"), std::string::npos);
#endif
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

TEST_F(OptionsTest, ShortOptionsAreTheLongOnesAndOtherDashWordsAreRefused) {
  Put("SCAN.LOG", LogOfKeys({1, 2, 1}));
  const Snapshot before = Snap();
  EXPECT_EQ(Run({"-h"}).out, Run({"--help"}).out);
  EXPECT_EQ(Run({"-V"}).out, "DupSweep 1.2\n");
  const RunResult help = Run({"--help"});
  for (const std::string option :
       {"--yes", "--dry-run", "--check", "--memory", "--threads", "-y", "-n", "-h", "-V"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option << " is not in --help";
  }
  const struct {
    std::vector<std::string> args;
    std::string complaint;
  } rows[] = {
      {{"-H", "SCAN.LOG"}, "unknown option '-H'"},
      {{"SCAN.LOG", "-q"}, "unknown option '-q'"},
      {{"-", "SCAN.LOG"}, "unknown option '-'"},
      {{"-yq", "SCAN.LOG"}, "unknown option '-q' in '-yq'"},
      {{"-n", "--check", "SCAN.LOG"}, "'--dry-run' and '--check' cannot be given together"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const RunResult bad = RunBinary(row.args, Dir(), std::string("y\n"));
    EXPECT_EQ(bad.exit_code, 255);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "dupsweep: " + row.complaint + " (see 'dupsweep --help')\n");
  }
  EXPECT_EQ(Snap(), before);
}

TEST_F(OptionsTest, YesAnswersThePromptWithoutReadingAnAnswer) {
  const std::string log = LogOfKeys({5, 6, 5, 7, 6});
  for (const std::string yes : {"-y", "--yes"}) {
    SCOPED_TRACE(yes);
    Renew();
    Put("scan.log", log);
    // Standard input closed: an answer read would be a refusal.
    const RunResult run = Run({yes, "scan.log"}, std::nullopt);
    EXPECT_EQ(run.exit_code, 0);
    ExpectLines(run.out, TranscriptLines({"SCAN.LOG", "SCAN.TRE", "SCAN.DUP"}, Convert(log)));
    EXPECT_EQ(Get("SCAN.OLD"), log);
    EXPECT_EQ(Get("SCAN.DUP"), Convert(log).dups);
  }
}

// Two logs of one base: the second run would delete the first one's
// original. It says so before the prompt, with --yes too, and also when the
// log does not look like a scanner's log.
TEST_F(OptionsTest, WarningsComeBeforeThePromptWithYesToo) {
  const std::string january = LogOfKeys({1, 2, 1});
  Put("scan.2024-01.log", january);
  Put("scan.2024-02.log", LogOfKeys({3, 4}));
  ASSERT_EQ(Run({"-y", "scan.2024-01.log"}, std::nullopt).exit_code, 0);
  // January's SCAN.OLD holds records February's log does not: the run stops
  // before the prompt, -y or not, and keeps it.
  const RunResult kept =
      Run({"--yes", "scan.2024-02.log"}, std::nullopt,
          "dupsweep: record 1 of SCAN.OLD, and maybe others after it, are in neither "
          "scan.2024-02.log nor SCAN.DUP; nothing was changed, since a run would delete SCAN.OLD: "
          "move it to another name, then run again\n");
  EXPECT_EQ(kept.exit_code, 2);
  EXPECT_EQ(kept.out.find(kPrompt), std::string::npos) << kept.out;
  EXPECT_EQ(Get("SCAN.OLD"), january);
  fs::rename(Path("SCAN.OLD"), Path("SCAN-2024-01.OLD"));
  const RunResult second =
      Run({"--yes", "scan.2024-02.log"}, std::nullopt,
          "dupsweep: warning: SCAN.DUP (70 bytes), left by an earlier run, will be deleted\n");
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_NE(second.out.find(kPrompt + "y\n"), std::string::npos) << second.out;

  // LF line ends: 69-byte lines, and what is left after the last whole record.
  std::string lf;
  for (int i = 0; i < 3; ++i) lf += std::string(60, 'x') + "0000000" + std::to_string(i) + "\n";
  Put("lf.log", lf);
  const RunResult refused = Run(
      {"lf.log"}, std::string("n\n"),
      "dupsweep: warning: lf.log does not look like a PicScan log: its record 1 does not end in "
      "CR LF\ndupsweep: warning: the last 67 bytes of lf.log are no whole record: they are not "
      "converted and stay in LF.OLD only\n");
  EXPECT_EQ(refused.exit_code, 0);
}

TEST_F(OptionsTest, DryRunTellsWhatARunWouldDoAndChangesNothing) {
  const std::string log = LogOfKeys({0x50, 0x30, 0x70, 0x30, 0x60, 0x50, 0x40}) + "tail";
  const Conversion expected = Convert(log);
  Put("scan.log", log);
  const Snapshot fresh = Snap();
  const std::string leftover =
      "dupsweep: warning: the last 4 bytes of scan.log are no whole record: they are not "
      "converted and stay in SCAN.OLD only\n";
  const RunResult dry = Run({"-n", "scan.log"}, std::nullopt, leftover);
  EXPECT_EQ(dry.exit_code, 0);
  std::vector<std::string> lines = DialogueLines("SCAN.LOG", expected.lines, "");
  lines.pop_back();  // no prompt
  const std::vector<std::string> would = {"",
                                          "Dry run: nothing is changed. A run would write",
                                          "New LOG file: SCAN.LOG",
                                          "    TRE file: SCAN.TRE",
                                          "    DUP file: SCAN.DUP",
                                          "and keep the log as it is now in SCAN.OLD."};
  const std::vector<std::string> counts = {
      "", "Dupe(s) found: " + Num(expected.dupes),
      "Worst case: " + Num(expected.worst) + " disk accesses."};
  std::vector<std::string> all = lines;
  all.insert(all.end(), would.begin(), would.end());
  all.insert(all.end(), counts.begin(), counts.end());
  ExpectLines(dry.out, all);
  EXPECT_EQ(Snap(), fresh) << "a dry run changed the disk";

  // After a run of its whole records (bytes after them would be SCAN.OLD's
  // alone, which a run would stop on): the stale outputs it would delete,
  // with their sizes.
  const std::string records = log.substr(0, log.size() - 4);
  Put("scan.log", records);
  ASSERT_EQ(Run({"scan.log"}, std::string("y\n")).exit_code, 0);
  const Snapshot converted = Snap();
  const std::string again = expected.new_log;
  const RunResult second =
      Run({"--dry-run", "scan.log"}, std::nullopt,
          "dupsweep: warning: SCAN.OLD (" + std::to_string(records.size()) +
              " bytes), left by an earlier run, will be deleted; it is the original of a "
              "consistent converted set: dupsweep --undo scan.log would bring it back\n"
              "dupsweep: warning: SCAN.DUP (" +
              std::to_string(expected.dups.size()) +
              " bytes), left by an earlier run, will be deleted\n");
  EXPECT_EQ(second.exit_code, 0);
  all = {lines[0], lines[1], lines[2], SurveyLine("SCAN.LOG", Convert(again).lines)};
  all.insert(all.end(), would.begin(), would.end());
  for (const std::string& stale : std::vector<std::string>{
           "It would first delete", "    SCAN.OLD (" + std::to_string(records.size()) + " bytes)",
           "    SCAN.TRE (" + std::to_string(expected.tree.size()) + " bytes)",
           "    SCAN.DUP (" + std::to_string(expected.dups.size()) + " bytes)", ""}) {
    all.push_back(stale);
  }
  all.push_back("Dupe(s) found: " + Num(0));
  all.push_back("Worst case: " + Num(Convert(again).worst) + " disk accesses.");
  ExpectLines(second.out, all);
  EXPECT_EQ(Snap(), converted) << "a dry run changed the disk";

  const RunResult missing = RunBinary({"-n", "other.log"}, Dir(), std::nullopt);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "Log file: OTHER.LOG doesn't exist!\n");
  EXPECT_EQ(Snap(), converted);
}

// A dry run leaves the record of a killed run alone, and says that it is
// there, also when typed with "./", whose run finds it beside the log.
TEST_F(OptionsTest, ADryRunTellsOfARecordBesideTheLogHoweverTheLogIsTyped) {
  Put("scan.log", LogOfKeys({0x50, 0x30, 0x50}));
  Put("SCAN-RUN", "DupSweep run record 2\n");
  const Snapshot before = Snap();
  for (const std::string typed : {"scan.log", "./scan.log"}) {
    SCOPED_TRACE(typed);
    const std::string said = "dupsweep: warning: " + typed.substr(0, typed.size() - 8) +
                             "SCAN-RUN records a run that did not finish; a run would deal with "
                             "it first, and this one leaves it alone\n";
    const RunResult dry = RunBinary({"-n", typed}, Dir(), std::nullopt);
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_TRUE(dry.err.starts_with(said)) << dry.err;
    EXPECT_EQ(Snap(), before) << "a dry run changed the disk";
  }
}

// A dry run tells of a file under the name older versions kept their
// record under when a run would stop on it, and changes nothing; of one a
// run would leave as it is, nothing. Before, it said nothing of it, and
// that a run would first delete SCAN.OLD, where a run stops.
TEST_F(OptionsTest, ADryRunTellsOfAnOlderRecordThatARunWouldStopOn) {
  const std::string log = LogOfKeys({0x50, 0x30, 0x50});
  struct Case {
    const char* label;
    std::string bytes;
    std::string said;  // the warning, if any
  };
  const std::string whole = "DupSweep run record 1\nlog 8:scan.log\nsize " +
                            std::to_string(log.size()) + "\nold 8:SCAN.OLD\n";
  const Case cases[] = {
      {"a whole record of the user's own", whole,
       "dupsweep: warning: SCAN-DUPSWEEP.RUN was left by an older DupSweep, whose run may have "
       "been killed; a run would stop there, and this one leaves it alone\n"},
      {"cut short", "DupSweep run rec",
       "dupsweep: warning: SCAN-DUPSWEEP.RUN was left by an older DupSweep, whose run may have "
       "been killed; a run would stop there, and this one leaves it alone\n"},
      {"no record of DupSweep", "my notes\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(Dir())) fs::remove_all(entry.path());
    Put("SCAN.OLD", log);
    Put("scan.log", LogOfKeys({0x50, 0x30}));
    Put("SCAN.DUP", log.substr(140));  // the repeat: a set a run may delete
    Put("SCAN-DUPSWEEP.RUN", c.bytes);
    fs::permissions(Path("SCAN-DUPSWEEP.RUN"), fs::perms::owner_read | fs::perms::owner_write);
    const Snapshot before = Snap();
    const RunResult dry = RunBinary({"-n", "scan.log"}, Dir(), std::nullopt);
    EXPECT_EQ(dry.exit_code, 0);
    if (c.said.empty()) {
      EXPECT_EQ(dry.err.find("SCAN-DUPSWEEP.RUN"), std::string::npos) << dry.err;
    } else {
      EXPECT_TRUE(dry.err.starts_with(c.said)) << dry.err;
    }
    EXPECT_EQ(Snap(), before) << "a dry run changed the disk";
    // As a run answered n finds it.
    const RunResult run = RunBinary({"scan.log"}, Dir(), std::string("n\n"));
    EXPECT_EQ(run.exit_code, c.said.empty() ? 0 : 2) << run.err;
  }
}

TEST_F(OptionsTest, ALoneDoubleDashLetsALogNameStartWithADash) {
  const std::string log = LogOfKeys({3, 4});
  Put("-Y.LOG", log);
  const RunResult run = Run({"--", "-y.log"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  ExpectLines(run.out, TranscriptLines({"-Y.LOG", "-Y.TRE", "-Y.DUP"}, Convert(log)));
  EXPECT_EQ(Get("-Y.OLD"), log);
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

// --undo puts a converted set back, byte for byte and with the log's own
// spelling, only when the check finds it whole and the old log is there;
// declined, or on a set that is not whole, it changes nothing.
TEST_F(OptionsTest, UndoPutsBackOnlyAWholeConvertedSet) {
  const std::string log = LogOfKeys({0x50, 0x30, 0x70, 0x30, 0x60});
  Put("scan.log", log);
  ASSERT_EQ(Run({"scan.log"}).exit_code, 0);
  const Snapshot converted = Snap();
  const std::string ok = "OK: 4 records, 1 dupe, 4 nodes, SCAN.OLD matches; worst case: " +
                         std::to_string(Convert(log).worst) + " disk accesses.\n";
  const std::string plan =
      "dupsweep: --undo deletes scan.log, SCAN.TRE and SCAN.DUP, and renames SCAN.OLD to "
      "scan.log\n";

  const RunResult declined = Run({"--undo", "scan.log"}, std::string("n\n"), plan);
  EXPECT_EQ(declined.exit_code, 0);
  EXPECT_EQ(declined.out, ok + "Do you want to proceed (y/N)? n\n");
  EXPECT_EQ(Snap(), converted) << "answered n";

  // Every way a set is not whole, each from the converted set.
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int exit_code;
    std::string err;
  };
  const Case cases[] = {
      {"a byte of the duplicates changed",
       [this] {
         std::string dup = Get("SCAN.DUP");
         dup[0] ^= 1;
         Put("SCAN.DUP", dup);
       },
       1,
       "dupsweep: cannot undo: SCAN.OLD record 4: repeat of key 00000030, but record 1 of SCAN.DUP "
       "differs; nothing was changed\n"},
      {"no old log", [this] { fs::remove(Path("SCAN.OLD")); }, 1,
       "dupsweep: cannot undo: SCAN.OLD is not there, so scan.log is the only copy of the log; "
       "nothing was changed\n"},
      {"no index", [this] { fs::remove(Path("SCAN.TRE")); }, 2,
       "dupsweep: cannot undo: SCAN.TRE doesn't exist; nothing was changed\n"},
      {"a stopped run's record",
       [this] { Put("SCAN-RUN", "DupSweep run record 2\nlog 8:scan.log\nmy notes\n"); }, 2,
       "dupsweep: cannot undo: SCAN-RUN is there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot spoilt = ConvertedAndSpoilt(log, c.spoil);
    const RunResult refused = RunBinary({"--undo", "-y", "scan.log"}, Dir(), std::nullopt);
    EXPECT_EQ(refused.exit_code, c.exit_code);
    EXPECT_EQ(refused.err.rfind(c.err, 0), 0u) << refused.err;
    EXPECT_TRUE(refused.err.ends_with("; nothing was changed\n")) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Snap(), spoilt);
  }

  Renew();
  Put("scan.log", log);
  ASSERT_EQ(Run({"scan.log"}).exit_code, 0);
  const RunResult undone = Run({"--undo", "-y", "scan.log"}, std::nullopt,
                               plan + "dupsweep: scan.log is back under its own name\n");
  EXPECT_EQ(undone.exit_code, 0);
  EXPECT_EQ(undone.out, ok + "Do you want to proceed (y/N)? y\n");
  EXPECT_EQ(Names(Snap()), std::vector<std::string>{"scan.log"});
  EXPECT_EQ(Get("scan.log"), log);

  const RunResult unnamed = RunBinary({"--undo"}, Dir(), std::nullopt);
  EXPECT_EQ(unnamed.exit_code, 255);
  EXPECT_EQ(unnamed.err, "dupsweep: --undo needs the name of a log file (see 'dupsweep --help')\n");
}

// Run again over the set it made, a conversion would delete the original:
// its warning says that --undo would bring it back, only when --check would
// find the set consistent, and following the advice does. The hint reads the
// set and changes nothing.
TEST_F(OptionsTest, ARunOverAConsistentSetSaysThatUndoWouldBringTheOriginalBack) {
  const std::string log = LogOfKeys({0x50, 0x30, 0x70, 0x30, 0x60, 0x50});
  const std::string old_warning = "dupsweep: warning: SCAN.OLD (" + std::to_string(log.size()) +
                                  " bytes), left by an earlier run, will be deleted";
  const std::string dup_warning =
      "dupsweep: warning: SCAN.DUP (140 bytes), left by an earlier "
      "run, will be deleted\n";
  const std::string hint =
      "; it is the original of a consistent converted set: dupsweep --undo scan.log would bring "
      "it back\n";
  Put("scan.log", log);
  ASSERT_EQ(Run({"scan.log"}).exit_code, 0);
  const Snapshot converted = Snap();
  // The log named in other letters: the command names it as it is on disk.
  for (const std::string name : {"scan.log", "SCAN.LOG"}) {
    SCOPED_TRACE(name);
    const RunResult again = Run({name}, std::string("n\n"), old_warning + hint + dup_warning);
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(again.out.ends_with("Do you want to proceed (y/N)? n\n")) << again.out;
    EXPECT_EQ(Snap(), converted);
  }
  const RunResult dry = Run({"-n", "scan.log"}, std::nullopt, old_warning + hint + dup_warning);
  EXPECT_EQ(dry.exit_code, 0);
  const RunResult undone = RunBinary({"--undo", "-y", "scan.log"}, Dir(), std::nullopt);
  ASSERT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(Names(Snap()), std::vector<std::string>{"scan.log"});
  EXPECT_EQ(Get("scan.log"), log);

  // Each set that --check does not pass: the same warning without the hint.
  struct Case {
    const char* what;
    std::function<void()> spoil;
    std::string warnings;
    int exit_code = 0;
  };
  const auto flip = [this](const std::string& name, std::size_t at) {
    std::string bytes = Get(name);
    bytes[at] ^= 1;
    Put(name, bytes);
  };
  // A record of the original that neither the new log nor the duplicates
  // hold would be lost with it: the run stops before the prompt.
  const auto held_by_neither = [](int record) {
    return "dupsweep: record " + std::to_string(record) +
           " of SCAN.OLD, and maybe others after it, are in neither scan.log nor SCAN.DUP; "
           "nothing was changed, since a run would delete SCAN.OLD: move it to another name, "
           "then run again\n";
  };
  const Case cases[] = {
      {"a byte of the duplicates changed", [&] { flip("SCAN.DUP", 3); }, held_by_neither(4), 2},
      {"a byte of the original changed", [&] { flip("SCAN.OLD", 75); }, held_by_neither(2), 2},
      {"a record more in the new log",
       [&] { Put("scan.log", Get("scan.log") + LogOfKeys({0x30})); },
       old_warning + "\n" + dup_warning},
      {"a signature of the index changed", [&] { flip("SCAN.TRE", 16); },
       old_warning + "\n" + dup_warning},
      // That record is in no other file: the run stops before the prompt.
      {"a record more in the original",
       [&] { Put("SCAN.OLD", Get("SCAN.OLD") + LogOfKeys({0x30})); },
       "dupsweep: SCAN.OLD ends in 1 record that is in neither scan.log nor SCAN.DUP (a scanner "
       "that kept the log open may have written it after a run moved it aside); nothing was "
       "changed, since a run would delete SCAN.OLD: move it to another name, or add its last "
       "record to scan.log, then run again\n",
       2},
      {"no index", [&] { fs::remove(Path("SCAN.TRE")); }, old_warning + "\n" + dup_warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Snapshot spoilt = ConvertedAndSpoilt(log, c.spoil);
    EXPECT_NE(RunBinary({"--check", "scan.log"}, Dir(), std::nullopt).exit_code, 0);
    const RunResult again = Run({"scan.log"}, std::string("n\n"), c.warnings);
    EXPECT_EQ(again.exit_code, c.exit_code);
    EXPECT_EQ(Snap(), spoilt);
  }

  // A name the shell would split is quoted in the command.
#ifdef _WIN32
  const std::string quoted = "\"my scan.log\"";
#else
  const std::string quoted = "'my scan.log'";
#endif
  Renew();
  Put("my scan.log", log);
  ASSERT_EQ(Run({"my scan.log"}).exit_code, 0);
  const RunResult spaced = Run(
      {"my scan.log"}, std::string("n\n"),
      "dupsweep: warning: MY SCAN.OLD (" + std::to_string(log.size()) +
          " bytes), left by an earlier run, will be deleted; it is the original of a consistent "
          "converted set: dupsweep --undo " +
          quoted +
          " would bring it back\n"
          "dupsweep: warning: MY SCAN.DUP (140 bytes), left by an earlier run, will be deleted\n");
  EXPECT_EQ(spaced.exit_code, 0);
}

// A budget too small for the index makes the run work in slices through
// temporary files beside the log: the same files and the same screen as a
// run without one, and no temporary file left. A size that is no size is
// refused before anything is touched.
TEST_F(OptionsTest, AMemoryBudgetTooSmallForTheIndexGivesTheSameFiles) {
  std::vector<std::uint32_t> keys;
  std::uint32_t x = 12345;
  for (int i = 0; i < 6000; ++i) {
    x = x * 1664525u + 1013904223u;
    keys.push_back(i % 4 == 3 ? keys[(x >> 8) % keys.size()] : x);
  }
  const std::string log = LogOfKeys(keys);
  const auto without_times = [](const std::string& out) {
    return std::regex_replace(out, std::regex("Started at .*"), "");
  };
  Put("SCAN.LOG", log);
  const RunResult plain = Run({"SCAN.LOG"});
  ASSERT_EQ(plain.exit_code, 0) << plain.out;
  const Snapshot want = Snap();
  for (const std::string memory : {"2K", "16k", "64K", "1M"}) {
    SCOPED_TRACE(memory);
    Renew();
    Put("SCAN.LOG", log);
    const RunResult sliced = Run({"--memory", memory, "SCAN.LOG"});
    EXPECT_EQ(sliced.exit_code, 0);
    EXPECT_EQ(without_times(sliced.out), without_times(plain.out));
    EXPECT_EQ(Names(Snap()), Names(want));
    EXPECT_TRUE(Snap() == want) << "the files differ from a run without a budget";
  }

  Renew();
  Put("SCAN.LOG", log);
  const Snapshot before = Snap();
  for (const std::string value : {"0", "12X", "1.5G", "K", "99999999999999999999"}) {
    const RunResult bad = RunBinary({"--memory=" + value, "SCAN.LOG"}, Dir(), std::string("y\n"));
    EXPECT_EQ(bad.exit_code, 255) << value;
    EXPECT_EQ(bad.err,
              "dupsweep: '--memory' takes a size such as 512M or 4G (K, M, G or T), "
              "not '" +
                  value + "' (see 'dupsweep --help')\n");
  }
  EXPECT_EQ(Snap(), before);
}

// Any number of threads leaves the files and the screen of one thread, in
// memory and in slices; a count that is no count from 1 to 1024 is refused
// before anything is touched.
TEST_F(OptionsTest, AnyNumberOfThreadsGivesTheFilesOfOne) {
  std::vector<std::uint32_t> keys;
  std::uint32_t x = 777;
  for (int i = 0; i < 30000; ++i) {
    x = x * 1664525u + 1013904223u;
    keys.push_back(i % 5 == 4 ? keys[(x >> 8) % keys.size()] : x >> 4);
  }
  const std::string log = LogOfKeys(keys);
  const auto without_times = [](const std::string& out) {
    return std::regex_replace(out, std::regex("Started at .*"), "");
  };
  Put("SCAN.LOG", log);
  const RunResult one = Run({"--threads", "1", "SCAN.LOG"});
  ASSERT_EQ(one.exit_code, 0) << one.out;
  const Snapshot want = Snap();
  const std::vector<std::vector<std::string>> options = {
      {"--threads", "2"}, {"--threads=7"}, {}, {"--threads", "3", "--memory", "16K"}};
  for (const std::vector<std::string>& option : options) {
    SCOPED_TRACE(::testing::PrintToString(option));
    Renew();
    Put("SCAN.LOG", log);
    std::vector<std::string> args = option;
    args.push_back("SCAN.LOG");
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(without_times(run.out), without_times(one.out));
    EXPECT_TRUE(Snap() == want) << "the files differ from those of one thread";
  }

  Renew();
  Put("SCAN.LOG", log);
  const Snapshot before = Snap();
  for (const std::string value : {"0", "-2", "1025", "4x", "", "99999999999"}) {
    const RunResult bad = RunBinary({"--threads=" + value, "SCAN.LOG"}, Dir(), std::string("y\n"));
    EXPECT_EQ(bad.exit_code, 255) << value;
    EXPECT_EQ(bad.err, "dupsweep: '--threads' takes a number from 1 to 1024, not '" + value +
                           "' (see 'dupsweep --help')\n");
  }
  EXPECT_EQ(Snap(), before);
}

}  // namespace
}  // namespace dupsweep::e2e
