// Hostile names on the command line: control characters, bytes that are no
// UTF-8, very long names and paths, "." and "..", absolute paths, blanks at
// the end, wildcards. Each run must end with a clear message or error
// number and its documented exit code, and change nothing but what a
// conversion of the named log changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "conversion_model.h"
#include "failure_and_snapshot.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;
using testing::Entries;

// Stands for the test's directory in an argument.
constexpr const char* kRoot = "{ROOT}";

// Where a conversion leaves the four files, relative to the test's
// directory.
struct Converted {
  std::string new_log, old_log, tree, dups;
};

struct Hostile {
  const char* name;
  std::string log;  // where the log lies before the run ("" for none)
  std::vector<std::string> args;
  int exit_code;
  std::string ending;    // the last text of the output
  Converted converted;   // empty when the run must change nothing
  std::string err = "";  // what the run says on standard error
};
void PrintTo(const Hostile& c, std::ostream* os) {
  *os << c.name;
}

const std::string kDeep = [] {
  std::string path = "work";
  for (int i = 0; i < 40; ++i) path += "/" + std::string(99, static_cast<char>('a' + i % 26));
  return path;
}();
const std::string kDeepArg = kDeep.substr(5);
const std::string kLong = std::string(3996, 'n') + ".log";

std::string Missing(const std::string& shown) {
  return "Log file: " + shown + " doesn't exist!\n";
}
std::string Report(int number, int site) {
  return "\nError " + std::to_string(number) + " at pgm-ctr: " + std::to_string(site);
}
Converted Beside(const std::string& dir, const std::string& base, const std::string& log_name) {
  return {dir + log_name, dir + base + ".OLD", dir + base + ".TRE", dir + base + ".DUP"};
}

const Hostile kCases[] = {
    {"ControlCharactersMissing",
     "work/SCAN.LOG",
     {"scan\x1b[2J\x07.log"},
     1,
     Missing("SCAN\x1b[2J\x07.LOG"),
     {}},
    {"ControlCharacters",
     "work/SCAN\x01\x7F.LOG",
     {"scan\x01\x7f.log"},
     0,
     "Done!\n",
     Beside("work/", "SCAN\x01\x7F", "SCAN\x01\x7F.LOG")},
    {"LineFeed",
     "work/SCAN\n.LOG",
     {"scan\n.log"},
     0,
     "Done!\n",
     Beside("work/", "SCAN\n", "SCAN\n.LOG")},
    {"InvalidUtf8",
     "work/sc\xff\xfe.log",
     {"sc\xff\xfe.log"},
     0,
     "Done!\n",
     Beside("work/", "SC\xFF\xFE", "sc\xff\xfe.log")},  // the new log as the log was named
    {"TruncatedUtf8Missing", "work/SCAN.LOG", {"scan\xc3"}, 1, Missing("SCAN\xC3"), {}},
    {"LongNameMissing", "work/SCAN.LOG", {kLong}, 1, " doesn't exist!\n", {}},
    {"LongPath",
     kDeep + "/scan.log",
     {kDeepArg + "/scan.log"},
     0,
     "Done!\n",
     Beside(kDeep + "/", "SCAN", "scan.log")},
    {"DotDot",
     "work/SCAN.LOG",
     {".."},
     2,
     Report(75, 11),
     {},
     "dupsweep: cannot open ..: Is a directory; nothing was changed\n"},
    {"Dot",
     "work/SCAN.LOG",
     {"."},
     2,
     Report(75, 11),
     {},
     "dupsweep: cannot open .: Is a directory; nothing was changed\n"},
    // The base name ends at the first period, wherever it stands.
    {"LogInTheParent",
     "SCAN.LOG",
     {"../scan.log"},
     0,
     "Done!\n",
     {"SCAN.LOG", "work/.OLD", "work/.TRE", "work/.DUP"},
     "dupsweep: warning: the base name of ../SCAN.LOG is empty, so the outputs go to "
     "{ROOT}/work/.OLD, {ROOT}/work/.TRE and {ROOT}/work/.DUP\n"},
    {"PeriodInADirectory",
     "work/data.v2/SCAN.LOG",
     {"data.v2/scan.log"},
     0,
     "Done!\n",
     {"work/data.v2/SCAN.LOG", "work/DATA.OLD", "work/DATA.TRE", "work/DATA.DUP"},
     "dupsweep: warning: the base name of data.v2/SCAN.LOG ends in a folder's name, so the "
     "outputs go to {ROOT}/work/DATA.OLD, {ROOT}/work/DATA.TRE and {ROOT}/work/DATA.DUP\n"},
    {"AbsolutePath",
     "abs/scan.log",
     {std::string(kRoot) + "/abs/scan.log"},
     0,
     "Done!\n",
     Beside("abs/", "SCAN", "scan.log")},
    {"AbsolutePathMissing",
     "abs/scan.log",
     {std::string(kRoot) + "/abs/none.log"},
     1,
     " doesn't exist!\n",
     {}},
    {"TrailingBlankMissing", "work/SCAN.LOG", {"scan.log "}, 1, Missing("SCAN.LOG "), {}},
    {"TrailingEmptyArgument", "work/SCAN.LOG", {"scan.log", ""}, 1, Missing("SCAN.LOG "), {}},
    {"TrailingBlank",
     "work/SCAN.LOG ",
     {"scan.log "},
     0,
     "Done!\n",
     Beside("work/", "SCAN", "SCAN.LOG ")},
    {"LeadingBlanks",
     "work/SCAN.LOG",
     {"   scan.log"},
     0,
     "Done!\n",
     Beside("work/", "SCAN", "SCAN.LOG")},
    {"Star",
     "work/SCAN.LOG",
     {"scan.*"},
     2,
     Report(64, 11),
     {},
     "dupsweep: cannot open SCAN.*: the name has a wildcard; nothing was changed\n"},
    {"QuestionMark",
     "work/SCAN.LOG",
     {"scan.?og"},
     2,
     Report(64, 11),
     {},
     "dupsweep: cannot open SCAN.?OG: the name has a wildcard; nothing was changed\n"},
    {"BlanksOnly", "work/SCAN.LOG", {"   "}, 255, "Usage: DupSweep <LogFileName>\n", {}},
};

class HostileName : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileName, GivesAClearAnswerAndChangesOnlyWhatItShould) {
  const Hostile& c = GetParam();
  testing::TempDir dir;
  const std::string root = dir.path().string();
  if (c.name == std::string("AbsolutePath") && root.find('.') != std::string::npos) {
    GTEST_SKIP() << "a period in " << root << " would end the base name there";
  }
  const std::string log = MakeLog(12, 6, 4000);
  fs::create_directories(dir / "work");
  fs::create_directories((dir / c.log).parent_path());
  testing::WriteFile(dir / c.log, log);
  // A file beside the log that only differs from its name by the blank.
  if (c.name == std::string("TrailingBlank")) testing::WriteFile(dir / "work/SCAN.LOG", "other");

  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    if (arg.rfind(kRoot, 0) == 0) arg = root + arg.substr(std::string(kRoot).size());
  }
  const Entries before = testing::Snapshot(dir.path());
  const Ran ran = RunProgram({args, dir / "work", false, std::nullopt});

  EXPECT_FALSE(ran.exit.timed_out);
  EXPECT_EQ(ran.exit.signal, 0);
  EXPECT_EQ(ran.exit.code, c.exit_code);
  std::string err = c.err;  // the temporary folder's path in the place of kRoot
  for (std::size_t at; (at = err.find(kRoot)) != std::string::npos;) {
    err.replace(at, std::string(kRoot).size(), root);
  }
  EXPECT_EQ(ran.err, err);
  EXPECT_TRUE(ran.out.size() >= c.ending.size() &&
              ran.out.compare(ran.out.size() - c.ending.size(), c.ending.size(), c.ending) == 0)
      << "expected the output to end with \"" << c.ending << "\":\n"
      << ran.out.substr(ran.out.size() - std::min<std::size_t>(ran.out.size(), 300));

  Entries expected = before;
  if (!c.converted.new_log.empty()) {
    const Conversion conversion = Convert(log);
    expected.erase(c.log);
    expected[c.converted.new_log] = conversion.new_log;
    expected[c.converted.old_log] = log;
    expected[c.converted.tree] = conversion.tree;
    expected[c.converted.dups] = conversion.dups;
  }
  const Entries after = testing::Snapshot(dir.path());
  EXPECT_EQ(after.size(), expected.size());
  for (const auto& [name, bytes] : expected) {
    const auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << "missing: \"" << name << "\"";
    } else {
      EXPECT_TRUE(SameBytes(it->second, bytes)) << name;
    }
  }
  for (const auto& [name, bytes] : after) {
    EXPECT_TRUE(expected.count(name) != 0) << "unexpected: \"" << name << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileName, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dupsweep::faults
