// Whole conversions run through the program with the answer piped in: the
// output files byte for byte, the transcript line by line, the answers that
// go on or refuse, stale outputs, and the names the outputs get.

#include <algorithm>
#include <numeric>
#include <random>

#include "e2e_fixture.h"
#include "log_builder.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;
using dupsweep::testing::Record;

// Where the program shows and puts the files of one run.
struct Layout {
  std::string shown_log = "SCAN.LOG", shown_tree = "SCAN.TRE", shown_dup = "SCAN.DUP";
  std::string new_log = "SCAN.LOG", old_log = "SCAN.OLD", tree = "SCAN.TRE", dup = "SCAN.DUP";
  std::vector<std::string> entries = {"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"};
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class ConversionTest : public E2eTest {
 protected:
  // Checks a completed run of `log`: exit code, transcript, the four files
  // and that nothing else is in the directory.
  void ExpectConverted(const std::string& log, const RunResult& run, const Layout& at = {},
                       const std::string& echo = "y") const {
    const Conversion want = Convert(log);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    ExpectLines(run.out, TranscriptLines({at.shown_log, at.shown_tree, at.shown_dup}, want, echo));
    EXPECT_TRUE(run.out.ends_with("Done!\n"));
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "carriage return in a piped transcript";
    // Every line ends as the system ends lines: LF, or CR LF on Windows.
    EXPECT_EQ(run.raw_out, testing::WithSystemLineEnds(run.out));
    EXPECT_EQ(Names(Snap()), at.entries);
    EXPECT_EQ(Get(at.new_log), want.new_log) << "new log";
    EXPECT_EQ(Get(at.dup), want.dups) << "duplicates file";
    EXPECT_EQ(Get(at.tree), want.tree) << "index file";
    EXPECT_EQ(Get(at.old_log), log) << "old log";
  }
};

std::string KeysLog(const std::vector<std::string>& signatures) {
  std::string log;
  int n = 0;
  for (const std::string& s : signatures) log += Record(s, ++n);
  return log;
}

// A log of random keys drawn from a small pool, so most of them repeat.
std::string RandomLog(std::size_t records, std::size_t pool_size) {
  std::mt19937 random(20240611);
  std::vector<std::uint32_t> pool(pool_size);
  for (std::uint32_t& key : pool) key = random();
  std::vector<std::uint32_t> keys(records);
  for (std::uint32_t& key : keys) key = pool[random() % pool_size];
  return LogOfKeys(keys);
}

std::string AscendingThenRepeat(std::uint32_t n) {
  std::vector<std::uint32_t> keys(n);
  std::iota(keys.begin(), keys.end(), 1u);
  keys.push_back(n);  // found at the end of the chain
  return LogOfKeys(keys);
}

std::string Descending(std::uint32_t n) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t k = n; k > 0; --k) keys.push_back(k * 1000003u);
  return LogOfKeys(keys);
}

// Records whose text and line end bytes are anything at all.
std::string OddBytesLog() {
  std::string text(60, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 37 + 200);
  const std::string ends[] = {std::string("\0\xFF", 2), "\n\r", "ab", std::string("\0\0", 2),
                              "\r\n"};
  std::string log;
  for (const std::string& end : ends) log += text + "0000ABCD" + end;
  log += text + "0000ABCE" + "\x1A\x1A";
  return log;
}

struct LogCase {
  std::string label;
  std::string log;
  std::string err = "";  // the warnings before the prompt
};

// A warning before the prompt, as standard error has it.
std::string Warning(const std::string& text) {
  return "dupsweep: warning: " + text + "\n";
}
std::string Leftover(int bytes) {
  return Warning("the last " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
                 " of SCAN.LOG are no whole record: they are not converted and stay in SCAN.OLD "
                 "only");
}
std::string Stale(const std::string& name, std::size_t bytes) {
  return Warning(name + " (" + std::to_string(bytes) +
                 " bytes), left by an earlier run, will be deleted");
}

TEST_F(ConversionTest, ConvertsLogsByteForByte) {
  const std::vector<LogCase> cases = {
      {"keys A B A C B A",
       KeysLog({"1234ABCD", "0000000A", "1234ABCD", "FFFFFFFF", "0000000A", "1234ABCD"})},
      {"all distinct",
       LogOfKeys({0x50, 0x30, 0x70, 0x60, 0x80000000u, 0x7FFFFFFF, 0, 0xFFFFFFFFu})},
      {"all equal", LogOfKeys({0x42, 0x42, 0x42, 0x42, 0x42})},
      {"one record", LogOfKeys({9})},
      {"empty", ""},
      {"69 bytes", std::string(69, 'x'), Leftover(69)},
      {"records and 1 byte", LogOfKeys({3, 1, 3}) + "Z", Leftover(1)},
      {"records and 69 bytes", LogOfKeys({3, 1, 2, 1}) + Record("00000007").substr(0, 69),
       Leftover(69)},
      {"odd signatures",
       KeysLog({"0000000a", "0000002A", "abcdef01", "ABEDEF01", "a0000000", "A0000000", "1234-678",
                "--------", "00000000", "-0000001", "0000000G", "00000010", "        ", "F0F0F0F0",
                std::string(8, '\0'), "D0D0D0D0", "7fffffff", "80000000", "7FFFFFFF"}),
       Warning("SCAN.LOG does not look like a PicScan log: its record 7 has no hexadecimal "
               "number in its signature columns 61 to 68")},
      {"odd text and line ends", OddBytesLog(),
       Warning("SCAN.LOG does not look like a PicScan log: its record 1 does not end in CR LF")},
      {"ascending chain", AscendingThenRepeat(300)},
      {"descending chain", Descending(200)},
      {"random repeats", RandomLog(3000, 400)},
  };
  for (const LogCase& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    Put("SCAN.LOG", c.log);
    ExpectConverted(c.log, Run({"SCAN.LOG"}, std::string("y\n"), c.err));
  }
}

TEST_F(ConversionTest, TranscriptOfTheWorkedExample) {
  const std::string log =
      KeysLog({"00000050", "00000030", "00000050", "00000070", "00000030", "00000050"});
  Put("SCAN.LOG", log);
  const RunResult run = Run({"SCAN.LOG"});
  EXPECT_EQ(run.exit_code, 0);
  // Written out once, to hold the whole screen as a user sees it.
  ExpectLines(run.out,
              {"DupSweep 1.2, PicScan 4.0 Log Conversion Utility",
               "Keeps the first line of every signature and moves the repeats aside.", "",
               "Old LOG file: SCAN.LOG, ( 6  lines, Approx.   0.01 minute(s))",
               "Do you want to proceed (y/N)? y", "", "New LOG file: SCAN.LOG",
               "    TRE file: SCAN.TRE", "    DUP file: SCAN.DUP", "", "Working on line:  6 ", "",
               "Dupe(s) found:  3 ", "Worst case:  2  disk accesses.", kTimesPattern, "Done!"});
}

TEST_F(ConversionTest, EmptyLogReportsNoProgressAndNoDupes) {
  Put("SCAN.LOG", "");
  const RunResult run = Run({"SCAN.LOG"});
  const std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_GE(lines.size(), 13u) << run.out;
  EXPECT_EQ(lines[3], "Old LOG file: SCAN.LOG, ( 0  lines, Approx.   0.00 minute(s))");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 8, lines.begin() + 12),
            (std::vector<std::string>{"    DUP file: SCAN.DUP", "", "",
                                      "Worst case:  0  disk accesses."}));
  EXPECT_EQ(run.out.find("Working on line"), std::string::npos);
  EXPECT_EQ(run.out.find("Dupe(s)"), std::string::npos);
  EXPECT_EQ(Get("SCAN.TRE"), std::string(16, '\0'));
}

const std::string kAe = "\xC3\xA4";  // a two-byte character

std::string Times(std::size_t n, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

// A y with nothing but blanks after it declines too; as a script hardly
// means that (cmd's "echo y |" sends a blank before the line end), a warning
// on standard error says so and names --yes.
TEST_F(ConversionTest, AnswersThatRefuseChangeNothing) {
  struct Answer {
    std::optional<std::string> input;
    std::string echo;
    bool warned = false;
  };
  const std::vector<Answer> answers = {{"n\n", "n"},
                                       {"N\n", "N"},
                                       {"\n", ""},
                                       {"yes\n", "yes"},
                                       {"y \n", "y ", true},
                                       {"y \r\n", "y ", true},
                                       {"Y   \n", "Y   ", true},
                                       {"\"y \"\n", "\"y \"", true},
                                       {"y\t\n", "y\t"},
                                       {"y x\n", "y x"},
                                       {",y\n", ",y"},
                                       {"", ""},
                                       {std::nullopt, ""},
                                       // A CR is text unless an LF follows it.
                                       {"y\r", "y\r"},
                                       {"y\r\r\n", "y\r"},
                                       // The cap counts characters: 255 of 300.
                                       {Times(300, kAe) + "\n", Times(255, kAe)},
                                       {Times(200, kAe) + "\n", Times(200, kAe)}};
  Put("SCAN.LOG", LogOfKeys({1, 2, 1}));
  Put("SCAN.DUP", "stale");
  const Snapshot before = Snap();
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.input ? "answer [" + *a.input + "]" : "closed standard input");
    const bool quoted = !a.echo.empty() && a.echo.front() == '"';
    const std::string field = quoted ? a.echo.substr(1, a.echo.size() - 2) : a.echo;
    const std::string warning =
        a.warned ? "dupsweep: warning: the answer \"" + field +
                       "\" declines: only a y with nothing after it goes on (a blank after it "
                       "counts); to answer y from a script, use -y (--yes)\n"
                 : "";
    const RunResult run = Run({"SCAN.LOG"}, a.input, Stale("SCAN.DUP", 5) + warning);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Joined(DialogueLines("SCAN.LOG", 3, a.echo)));
    EXPECT_EQ(Snap(), before);
  }
}

// A byte-order mark before a piped answer is no part of it: a y written as
// UTF-8 with a mark, or as UTF-16 (as PowerShell's redirection writes a
// file), goes on.
TEST_F(ConversionTest, AByteOrderMarkBeforeAPipedYIsNoPartOfTheAnswer) {
  using namespace std::string_literals;
  const std::string log = LogOfKeys({4, 1, 4});
  for (const std::string& input : {"\xEF\xBB\xBFy\r\n"s, "\xFF\xFEy\0\r\0\n\0"s}) {
    SCOPED_TRACE(::testing::PrintToString(input));
    Renew();
    Put("SCAN.LOG", log);
    ExpectConverted(log, Run({"SCAN.LOG"}, input));
  }
}

TEST_F(ConversionTest, AnswersThatGoOn) {
  struct Answer {
    std::string input;
    std::string echo;
  };
  const std::vector<Answer> answers = {
      {"Y\n", "Y"},
      {"  y\n", "  y"},
      {"\ty\n", "\ty"},
      {"\"y\"\n", "\"y\""},
      {"\"y\n", "\"y"},
      {"y,x\n", "y,x"},
      {"y\r\n", "y"},
      {"y", "y"},
      {"y\nn\n", "y"},
      // Only the first 255 characters of a line count.
      {std::string(254, ' ') + "yzz\n", std::string(254, ' ') + "y"}};
  const std::string log = LogOfKeys({4, 4, 5});
  for (const Answer& a : answers) {
    SCOPED_TRACE("answer [" + a.input + "]");
    Renew();
    Put("SCAN.LOG", log);
    ExpectConverted(log, Run({"SCAN.LOG"}, a.input), {}, a.echo);
  }
}

TEST_F(ConversionTest, SecondRunConvertsTheFirstRunsNewLog) {
  const std::string log = LogOfKeys({1, 2, 1, 3, 2});
  Put("SCAN.LOG", log);
  ASSERT_EQ(Run({"SCAN.LOG"}).exit_code, 0);
  const std::string first_new_log = Get("SCAN.LOG");
  ASSERT_EQ(first_new_log, Convert(log).new_log);
  // The original it deletes is that of a whole set, which --undo would put
  // back: the warning says so.
  const std::string old_warning =
      Warning("SCAN.OLD (" + std::to_string(log.size()) +
              " bytes), left by an earlier run, will be deleted; it is the original of a "
              "consistent converted set: dupsweep --undo SCAN.LOG would bring it back");
  ExpectConverted(first_new_log, Run({"SCAN.LOG"}, std::string("y\n"),
                                     old_warning + Stale("SCAN.DUP", Convert(log).dups.size())));
}

// (A stale SCAN.OLD goes only with a SCAN.DUP that holds its records, see
// AStaleOriginalWithRecordsNoOtherFileHoldsIsNotDeleted.)
TEST_F(ConversionTest, StaleOutputsAreReplaced) {
  const std::string log = LogOfKeys({6, 5, 6, 6});
  // Longer than what the run writes, so leftovers would show; whole records.
  const std::string junk(1050, 'J');
  for (const std::vector<std::string>& stale :
       std::vector<std::vector<std::string>>{{"SCAN.DUP"},
                                             {"SCAN.TRE"},
                                             {"SCAN.OLD", "SCAN.DUP"},
                                             {"SCAN.OLD", "SCAN.TRE", "SCAN.DUP"}}) {
    SCOPED_TRACE(stale.front() + " and " + std::to_string(stale.size() - 1) + " more");
    Renew();
    Put("SCAN.LOG", log);
    std::string warnings;
    for (const std::string& name : stale) Put(name, junk);
    for (const std::string name : {"SCAN.OLD", "SCAN.DUP"}) {
      if (std::find(stale.begin(), stale.end(), name) != stale.end()) {
        warnings += Stale(name, junk.size());
      }
    }
    ExpectConverted(log, Run({"SCAN.LOG"}, std::string("y\n"), warnings));
  }
}

// A scanner that holds its log open goes on appending to the file it holds,
// which is SCAN.OLD once a run has moved it aside. The records it wrote
// there since are in no other file: the next run must not delete them as a
// stale output. Nor any other record that neither the log nor SCAN.DUP holds
// (SCAN.DUP deleted, another log's original), nor bytes after the last whole
// record. What tells is SCAN.OLD's records themselves, in turn the log's and
// SCAN.DUP's, whatever became of SCAN.TRE; a set that the log or SCAN.DUP
// still holds whole is replaced as ever.
TEST_F(ConversionTest, AStaleOriginalWithRecordsNoOtherFileHoldsIsNotDeleted) {
  const std::string log = LogOfKeys({1, 2, 1, 3});
  const std::string later = LogOfKeys({7, 8, 9});
  const std::string stop =
      "; nothing was changed, since a run would delete SCAN.OLD: move it to another name";
  const std::string again = ", then run again\n";
  const std::string neither = "in neither SCAN.LOG nor SCAN.DUP";
  const std::string no_dup = "not in SCAN.LOG (SCAN.DUP is not there)";
  const std::string scanner = " (a scanner that kept the log open may have written ";
  const auto appended = [&](const std::string& count, const std::string& last) {
    return "dupsweep: SCAN.OLD ends in " + count +
           (count == "1 record" ? " that is " : " that are ") + neither + scanner +
           (count == "1 record" ? "it" : "them") + " after a run moved it aside)" + stop +
           ", or add " + last + " to SCAN.LOG" + again;
  };
  struct Case {
    const char* label;
    std::string log;                   // converted by the first run
    std::string appended;              // to SCAN.OLD after it
    std::vector<const char*> deleted;  // after it
    std::string refusal;               // empty: the run goes on
    std::size_t last = 0;              // records the refusal says to add to the log; 0: none
  };
  const Case cases[] = {
      {"one record", log, later.substr(0, 70), {}, appended("1 record", "its last record"), 1},
      {"three records", log, later, {}, appended("3 records", "its last 3 records"), 3},
      {"three records, SCAN.TRE deleted",
       log,
       later,
       {"SCAN.TRE"},
       appended("3 records", "its last 3 records"),
       3},
      {"an empty log's set, one record",
       "",
       later.substr(0, 70),
       {},
       appended("1 record", "its last record"),
       1},
      {"three records, SCAN.DUP deleted",
       log,
       later,
       {"SCAN.DUP"},
       "dupsweep: record 3 of SCAN.OLD, and maybe others after it, are " + no_dup + stop + again},
      {"nothing, but SCAN.DUP deleted",
       log,
       "",
       {"SCAN.DUP", "SCAN.TRE"},
       "dupsweep: record 3 of SCAN.OLD, and maybe others after it, are " + no_dup + stop + again},
      {"half a record",
       log,
       later.substr(0, 35),
       {},
       "dupsweep: SCAN.OLD ends in 35 bytes after its last whole record, which no conversion "
       "reads and no other file holds" +
           stop + again},
      {"less than a record",
       log,
       later.substr(0, 69),
       {},
       "dupsweep: SCAN.OLD ends in 69 bytes after its last whole record, which no conversion "
       "reads and no other file holds" +
           stop + again},
      {"three records and half a record",
       log,
       later + later.substr(0, 35),
       {},
       "dupsweep: SCAN.OLD ends in 3 records and 35 bytes that are " + neither + scanner +
           "them after a run moved it aside)" + stop + again},
      {"nothing", log, "", {}, ""},
      {"nothing, SCAN.TRE deleted", log, "", {"SCAN.TRE"}, ""},
      {"no repeats, SCAN.TRE and SCAN.DUP deleted",
       LogOfKeys({1, 2, 3}),
       "",
       {"SCAN.TRE", "SCAN.DUP"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    Put("SCAN.LOG", c.log);
    ASSERT_EQ(Run({"-y", "SCAN.LOG"}, std::nullopt).exit_code, 0);
    Put("SCAN.OLD", c.log + c.appended);
    for (const char* name : c.deleted) fs::remove(Path(name));
    const Snapshot before = Snap();
    std::map<std::string, std::string> files;
    for (const std::string& name : Names(before)) files[name] = Get(name);
    if (c.refusal.empty()) {
      const std::string first_new_log = Get("SCAN.LOG");
      const RunResult run = RunBinary({"-y", "SCAN.LOG"}, Dir(), std::nullopt);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err.find("a run would delete"), std::string::npos) << run.err;
      EXPECT_EQ(Get("SCAN.OLD"), first_new_log) << "the first run's new log, moved aside";
      continue;
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-y", "SCAN.LOG"}, {"--dry-run", "SCAN.LOG"}}) {
      SCOPED_TRACE(args.front());
      const RunResult run = Run(args, std::nullopt, c.refusal);
      EXPECT_EQ(run.exit_code, 2);
      EXPECT_EQ(run.out.find("proceed"), std::string::npos) << "no prompt after the refusal";
      EXPECT_EQ(Snap(), before);
    }
    if (c.last != 0) {
      // The other advice, followed: the records are added to the log, whose
      // run keeps them in SCAN.OLD.
      const std::string records = c.appended.substr(c.appended.size() - 70 * c.last);
      Put("SCAN.LOG", Get("SCAN.LOG") + records);
      const RunResult run = RunBinary({"-y", "SCAN.LOG"}, Dir(), std::nullopt);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(Get("SCAN.OLD").ends_with(records));
      for (const std::string& name : Names(Snap())) {
        if (!files.contains(name)) fs::remove(Path(name));
      }
      for (const auto& [name, bytes] : files) Put(name, bytes);
      EXPECT_EQ(Snap(), before);
    }
    // The advice, followed: the records are kept, and the run goes on.
    fs::rename(Path("SCAN.OLD"), Path("SCAN.OLD.KEPT"));
    EXPECT_EQ(RunBinary({"-y", "SCAN.LOG"}, Dir(), std::nullopt).exit_code, 0);
    EXPECT_EQ(Get("SCAN.OLD.KEPT"), c.log + c.appended);
  }
}

// A name that differs from the log's or an output's only in letter case is
// another file: the run leaves its bytes and its name alone and creates each
// output under exactly its own name, beside it. (An output's name alone, in
// whatever case, is a stale output and is deleted.)
TEST_F(ConversionTest, CaseTwinsOfTheLogAndOfTheOutputsAreLeftAlone) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "this file system holds no case twins";
  const std::string log = LogOfKeys({4, 5, 6});  // no repeats: an empty duplicates file
  // Whole records, which the stale SCAN.DUP holds too, so that a run may
  // delete the stale SCAN.OLD.
  const std::string junk(1050, 'J');
  auto twin = [](const std::string& name) { return name + " " + std::string(700, 't'); };
  struct Case {
    std::vector<std::string> twins;
    bool stale;  // stale outputs under their own names beside the twins
  };
  const std::vector<Case> cases = {
      {{"scan.log"}, false},
      {{"scan.log"}, true},
      {{"scan.log", "scan.old", "scan.tre", "scan.dup", "scan-dupsweep.run"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.twins.size()) + " twins, " + (c.stale ? "" : "no ") +
                 "stale outputs");
    Renew();
    Put("SCAN.LOG", log);
    Layout at;
    for (const std::string& name : c.twins) {
      Put(name, twin(name));
      at.entries.push_back(name);
    }
    if (c.stale) {
      for (const char* name : {"SCAN.OLD", "SCAN.TRE", "SCAN.DUP"}) Put(name, junk);
    }
    std::sort(at.entries.begin(), at.entries.end());
    ExpectConverted(
        log,
        Run({"SCAN.LOG"}, std::string("y\n"),
            c.stale ? Stale("SCAN.OLD", junk.size()) + Stale("SCAN.DUP", junk.size()) : ""),
        at);
    for (const std::string& name : c.twins) EXPECT_EQ(Get(name), twin(name)) << name;
  }
}

TEST_F(ConversionTest, NameWithoutPeriod) {
  const std::string log = LogOfKeys({1, 1, 2});
  Put("SCANLOG", log);
  Layout at{"SCANLOG",     "SCANLOG.TRE",
            "SCANLOG.DUP", "SCANLOG",
            "SCANLOG.OLD", "SCANLOG.TRE",
            "SCANLOG.DUP", {"SCANLOG", "SCANLOG.DUP", "SCANLOG.OLD", "SCANLOG.TRE"}};
  ExpectConverted(log, Run({"SCANLOG"}), at);
}

TEST_F(ConversionTest, PeriodInTheDirectoryPartCutsTheBaseName) {
  const std::string log = LogOfKeys({8, 9, 8});
  fs::create_directory(Path("data.v2"));
  Put("data.v2/scan.log", log);
  Layout at{
      "DATA.V2/SCAN.LOG", "DATA.TRE",
      "DATA.DUP",         "data.v2/scan.log",
      "DATA.OLD",         "DATA.TRE",
      "DATA.DUP",         {"DATA.DUP", "DATA.OLD", "DATA.TRE", "data.v2/", "data.v2/scan.log"}};
  const std::string here = fs::absolute(Dir()).lexically_normal().string();
  ExpectConverted(log,
                  Run({"DATA.V2/SCAN.LOG"}, std::string("y\n"),
                      Warning("the base name of data.v2/scan.log ends in a folder's name, so the "
                              "outputs go to " +
                              (fs::path(here) / "DATA.OLD").string() + ", " +
                              (fs::path(here) / "DATA.TRE").string() + " and " +
                              (fs::path(here) / "DATA.DUP").string())),
                  at);
}

// The screen and the companion files are in capitals; the new log keeps the
// name the log had on disk, however the name was typed, so that whatever
// reads the log under its name finds the new one.
TEST_F(ConversionTest, TheNewLogKeepsTheNameTheLogHadOnDisk) {
  const std::string log = LogOfKeys({3, 3, 4});
  for (const std::string on_disk : {"scan.log", "Scan.Log", "SCAN.LOG"}) {
    for (const std::string typed : {"scan.log", "SCAN.LOG", "sCaN.lOg"}) {
      SCOPED_TRACE(on_disk + " typed as " + typed);
      Renew();
      Put(on_disk, log);
      Layout at;
      at.new_log = on_disk;
      at.entries = {"SCAN.DUP", "SCAN.OLD", "SCAN.TRE"};
      at.entries.push_back(on_disk);
      std::sort(at.entries.begin(), at.entries.end());
      ExpectConverted(log, Run({typed}), at);
    }
  }
}

// Beside case twins of the log, the entry spelled as typed is the log; the
// others are left alone, and the new log is created under the converted
// entry's name. Where none is spelled as typed, no rule tells which one is
// meant (another user may have added any of them): the name leads to no log.
TEST_F(ConversionTest, OfCaseTwinsTheNameAsTypedWins) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "this file system holds no case twins";
  const std::string log = LogOfKeys({5, 6, 5});  // 3 records
  const std::string other = LogOfKeys({7});      // 1 record
  struct Case {
    std::vector<std::string> entries;  // the first is the log, the others twins
    std::string typed;
    bool found;
  };
  const std::vector<Case> cases = {
      {{"scan.log", "Scan.Log"}, "scan.log", true},
      {{"Scan.Log", "scan.log"}, "Scan.Log", true},
      {{"SCAN.LOG", "scan.log", "Scan.Log"}, "sCaN.lOg", false},  // not the capitals
      {{"Scan.Log", "scan.LOG"}, "SCAN.log", false},              // nor the first in byte order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries.front() + " typed as " + c.typed);
    Renew();
    Put(c.entries.front(), log);
    Layout at;
    at.new_log = c.entries.front();
    at.entries = {"SCAN.DUP", "SCAN.OLD", "SCAN.TRE"};
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (i > 0) Put(c.entries[i], other);
      at.entries.push_back(c.entries[i]);
    }
    std::sort(at.entries.begin(), at.entries.end());
    if (!c.found) {
      const Snapshot before = Snap();
      const RunResult run = RunBinary({"-y", c.typed}, Dir(), std::string("y\n"));
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "Log file: SCAN.LOG doesn't exist!\n");
      EXPECT_NE(run.err.find("entries match it but for letter case"), std::string::npos) << run.err;
      EXPECT_EQ(Snap(), before);
      continue;
    }
    ExpectConverted(log, Run({c.typed}), at);
    for (std::size_t i = 1; i < c.entries.size(); ++i) EXPECT_EQ(Get(c.entries[i]), other);
    // The check of the same name finds the same new log.
    const RunResult check = Run({"--check", c.typed}, std::nullopt);
    EXPECT_EQ(check.exit_code, 0) << check.out;
  }
}

#ifdef _WIN32
// A full path with the long-path prefix names one log: its question mark is
// no wildcard.
TEST_F(ConversionTest, ALongPathPrefixIsNoWildcard) {
  const std::string log = LogOfKeys({2, 7, 2});
  Put("SCAN.LOG", log);
  const std::u8string folder = fs::absolute(Dir()).make_preferred().u8string();
  const RunResult run = Run({"\\\\?\\" + std::string(folder.begin(), folder.end()) + "\\scan.log"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(run.out.ends_with("Done!\n")) << run.out;
  EXPECT_EQ(Names(Snap()),
            (std::vector<std::string>{"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"}));
  EXPECT_EQ(Get("SCAN.LOG"), Convert(log).new_log);
  EXPECT_EQ(Get("SCAN.OLD"), log);
}
#endif

TEST_F(ConversionTest, ReadOnlyLogConverts) {
  const std::string log = LogOfKeys({2, 1, 2});
  Put("SCAN.LOG", log);
  fs::permissions(Path("SCAN.LOG"), fs::perms(0444));
  ExpectConverted(log, Run({"SCAN.LOG"}));
  EXPECT_EQ(fs::status(Path("SCAN.OLD")).permissions(), fs::perms(0444));
}

// A directory in the place of an output cannot be deleted: the run ends with
// the error report, then one line on standard error names what failed and
// why, and what became of the log, which gets its name back once it was
// moved aside. Files are named there as they are on disk.
TEST_F(ConversionTest, DirectoryNamedLikeAnOutputEndsTheRunWithTheLogBack) {
  struct Case {
    std::string directory;
    int site;
    std::string err;
  };
  const std::string back = "; scan.log is back under its own name\n";
  const std::string log = LogOfKeys({1, 2, 1});
  for (const Case& c : std::vector<Case>{
           {"SCAN.OLD", 21,
            "dupsweep: cannot delete SCAN.OLD: it is no ordinary file; nothing was changed\n"},
           {"SCAN.TRE", 23, "dupsweep: cannot delete SCAN.TRE: it is no ordinary file" + back},
           {"SCAN.DUP", 24, "dupsweep: cannot delete SCAN.DUP: it is no ordinary file" + back}}) {
    SCOPED_TRACE(c.directory);
    Renew();
    Put("scan.log", log);
    fs::create_directory(Path(c.directory));
    const RunResult run = Run({"scan.log"}, std::string("y\n"), c.err);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, Joined(DialogueLines("SCAN.LOG", 3, "y")) +
                           "\nError 53 at pgm-ctr: " + std::to_string(c.site));
    std::vector<std::string> left{c.directory + "/", "scan.log"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(Names(Snap()), left);
    EXPECT_EQ(Get("scan.log"), log);
  }
}

// A failure before the log is moved says why, and that nothing changed: a
// log that is a folder, converted or in a dry run.
TEST_F(ConversionTest, EveryFailureNamesTheOperationTheFileAndTheSystemsReason) {
  // Each system in its own words.
#ifdef _WIN32
  const std::string folder = "Access denied";
#else
  const std::string folder = "Is a directory";
#endif
  fs::create_directory(Path("scan.log"));
  const Snapshot before = Snap();
  RunResult run = Run({"scan.log"}, std::string("y\n"),
                      "dupsweep: cannot open scan.log: " + folder + "; nothing was changed\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "\nError 75 at pgm-ctr: 11");
  EXPECT_EQ(Snap(), before);

  const RunResult dry =
      Run({"-n", "scan.log"}, std::nullopt,
          "dupsweep: cannot open scan.log: " + folder + "; nothing was changed\n");
  EXPECT_EQ(dry.exit_code, 2);
  EXPECT_EQ(dry.out, "\nError 75 at pgm-ctr: 11");
  EXPECT_EQ(Snap(), before);
}

}  // namespace
}  // namespace dupsweep::e2e
