// The folder a run works in is the folder typed: another folder beside it
// whose name differs only in case (one of someone else's in a shared parent,
// or a link to another folder) takes no part in any mode, though the screen
// shows the name in capitals.

#include "e2e_fixture.h"
#include "failure_and_snapshot.h"
#include "log_builder.h"
#include "rules/upper_case.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;

class TypedFolderTest : public E2eTest {
 protected:
  const std::string log_ = LogOfKeys({1, 2, 1, 3, 2, 4});
  const std::string other_log_ = LogOfKeys({7, 8, 7, 9, 7});

  // The bytes of a file, or a word that no file holds when it is missing.
  std::string Held(const std::string& name) const {
    return fs::is_regular_file(Path(name)) ? Get(name) : "<missing>";
  }
};

// The entries of a snapshot in the folder "data" (`inside`), or all others.
Snapshot InData(const Snapshot& all, bool inside = true) {
  Snapshot part;
  for (const auto& [name, content] : all) {
    if (name.starts_with("data/") == inside) part[name] = content;
  }
  return part;
}

// Record `n` (from 0) of a log.
std::string RecordOf(const std::string& log, std::size_t n) {
  return log.substr(n * 70, 70);
}

TEST_F(TypedFolderTest, AFolderSpelledInCapitalsBesideTheOneTypedTakesNoPart) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  enum class Beside { kFolder, kLink };
  enum class Mode { kConvert, kDryRun, kCheck, kUndo };
  struct Case {
    const char* what;
    Beside beside;
    Mode mode;
  };
  const Case cases[] = {
      {"a folder DATA, -y", Beside::kFolder, Mode::kConvert},
      {"a link DATA, -y", Beside::kLink, Mode::kConvert},
      {"a folder DATA, -n", Beside::kFolder, Mode::kDryRun},
      {"a link DATA, -n", Beside::kLink, Mode::kDryRun},
      {"a folder DATA, --check", Beside::kFolder, Mode::kCheck},
      {"a link DATA, --check", Beside::kLink, Mode::kCheck},
      {"a folder DATA, --undo", Beside::kFolder, Mode::kUndo},
      {"a link DATA, --undo", Beside::kLink, Mode::kUndo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    if (c.beside == Beside::kLink && !testing::CanMakeSymlinks()) continue;
    // Another set, converted where it lies, before the folder typed exists.
    const std::string other = c.beside == Beside::kLink ? "vault" : "DATA";
    fs::create_directory(Path(other));
    Put(other + "/scan.log", other_log_);
    ASSERT_EQ(Run({"-y", other + "/scan.log"}).exit_code, 0);
    fs::create_directory(Path("data"));
    Put("data/scan.log", log_);
    const bool converted = c.mode == Mode::kCheck || c.mode == Mode::kUndo;
    std::string check_line;
    if (converted) {
      ASSERT_EQ(Run({"-y", "data/scan.log"}).exit_code, 0);
      const RunResult check = Run({"--check", "data/scan.log"});
      ASSERT_EQ(check.exit_code, 0) << check.out;
      check_line = check.out;
    }
    if (c.beside == Beside::kLink) fs::create_directory_symlink("vault", Path("DATA"));
    const Snapshot before = Snap();

    switch (c.mode) {
      case Mode::kConvert: {
        const RunResult run = Run({"-y", "data/scan.log"});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_NE(run.out.find("Old LOG file: DATA/SCAN.LOG,"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("New LOG file: DATA/SCAN.LOG\n    TRE file: DATA/SCAN.TRE\n"
                               "    DUP file: DATA/SCAN.DUP\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(Held("data/SCAN.OLD"), log_);
        EXPECT_EQ(Held("data/scan.log"),
                  RecordOf(log_, 0) + RecordOf(log_, 1) + RecordOf(log_, 3) + RecordOf(log_, 5));
        EXPECT_EQ(Held("data/SCAN.DUP"), RecordOf(log_, 2) + RecordOf(log_, 4));
        EXPECT_EQ(Held("data/SCAN.TRE").size(), 4u * 16);
        break;
      }
      case Mode::kDryRun: {
        // Nothing of the other set is taken for a stale output.
        const RunResult run = Run({"-n", "data/scan.log"});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out.find("It would first delete"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("and keep the log as it is now in DATA/SCAN.OLD."),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(testing::SameEntries(Snap(), before));
        break;
      }
      case Mode::kCheck: {
        const RunResult run = Run({"--check", "data/scan.log"});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(run.out, check_line);
        EXPECT_TRUE(testing::SameEntries(Snap(), before));
        break;
      }
      case Mode::kUndo: {
        const RunResult run = Run({"--undo", "-y", "data/scan.log"}, std::string("y\n"),
                                  "dupsweep: --undo deletes data/scan.log, data/SCAN.TRE and "
                                  "data/SCAN.DUP, and renames data/SCAN.OLD to data/scan.log\n"
                                  "dupsweep: data/scan.log is back under its own name\n");
        EXPECT_EQ(run.exit_code, 0) << run.out;
        EXPECT_EQ(run.out, check_line + "Do you want to proceed (y/N)? y\n");
        EXPECT_EQ(Names(InData(Snap())), (std::vector<std::string>{"data/", "data/scan.log"}));
        EXPECT_EQ(Held("data/scan.log"), log_);
        break;
      }
    }
    // The other set stands as it was, whatever the mode.
    EXPECT_TRUE(testing::SameEntries(InData(Snap(), false), InData(before, false)));
  }
}

// A folder or the log's entry not spelled as typed, that more than one entry
// matches but for letter case (another user's DATA beside data, both
// matching a mistyped Data), is none of them: which one was meant cannot be
// told, and any rule that chose (capitals first, byte order) is one that
// whoever adds an entry can meet. Every mode refuses and changes nothing; a
// lone match is still found whatever its case.
TEST_F(TypedFolderTest, ANameNotSpelledAsTypedThatSeveralEntriesMatchIsNone) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  struct Mode {
    std::vector<std::string> options;
    // What stands around the reason on standard error.
    std::string before;
    std::string after;
    int exit_code;
    // Whether the screen says the log does not exist.
    bool missing_line;
  };
  const Mode modes[] = {
      {{"-y"}, "", "", 1, true},
      {{"-n"}, "", "", 1, true},
      {{"--check"}, "cannot check: ", "", 2, false},
      {{"--undo", "-y"}, "cannot undo: ", "; nothing was changed", 2, false},
  };
  struct Layout {
    const char* what;
    // Converted where it lies before the twin comes: the user's set.
    const char* users_log;
    // Another user's file or folder added beside it.
    const char* twin;
    bool twin_is_folder;
    const char* typed;
    // The name up to the part that cannot be told, and its matches.
    const char* ambiguous;
    const char* matches;
  };
  const Layout layouts[] = {
      {"a folder DATA beside data, Data typed", "data/scan.log", "DATA", true, "Data/scan.log",
       "Data", "DATA, data"},
      {"Scan.Log beside scan.log, SCAN.LOG typed", "scan.log", "Scan.Log", false, "SCAN.LOG",
       "SCAN.LOG", "Scan.Log, scan.log"},
      {"SCAN.LOG beside Scan.Log, scan.log typed", "Scan.Log", "SCAN.LOG", false, "scan.log",
       "scan.log", "SCAN.LOG, Scan.Log"},
      {"in a folder found whatever its case", "data/scan.log", "data/Scan.Log", false,
       "DATA/SCAN.LOG", "DATA/SCAN.LOG", "Scan.Log, scan.log"},
  };
  for (const Layout& layout : layouts) {
    for (const Mode& mode : modes) {
      SCOPED_TRACE(std::string(layout.what) + ", " + mode.options.front());
      Renew();
      const std::string users(layout.users_log);
      if (users.find('/') != std::string::npos) {
        fs::create_directory(Path(users.substr(0, users.find('/'))));
      }
      Put(users, log_);
      ASSERT_EQ(Run({"-y", users}).exit_code, 0);
      const std::string twin(layout.twin);
      if (layout.twin_is_folder) {
        fs::create_directory(Path(twin));
        Put(twin + "/scan.log", other_log_);
      } else {
        Put(twin, other_log_);
      }
      const Snapshot before = Snap();
      const std::string why = std::string(layout.ambiguous) +
                              " is spelled so by nothing there, and 2 entries match it but for "
                              "letter case (" +
                              layout.matches +
                              "): which one is meant cannot be told, so none is used; type the "
                              "name as it stands there";
      const std::string missing =
          "Log file: " + UpperCase(std::string(layout.typed)) + " doesn't exist!\n";
      std::vector<std::string> args = mode.options;
      args.push_back(layout.typed);
      const RunResult run =
          Run(args, std::string("y\n"), "dupsweep: " + mode.before + why + mode.after + "\n");
      EXPECT_EQ(run.exit_code, mode.exit_code);
      EXPECT_EQ(run.out, mode.missing_line ? missing : "");
      EXPECT_TRUE(testing::SameEntries(Snap(), before));
    }
  }
}

// With one entry alone matching the name typed in another case, the run
// works on it, in the folder it is in.
TEST_F(TypedFolderTest, TheOnlyEntryThatMatchesButForCaseIsTheOneUsed) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  struct Case {
    const char* log;
    const char* typed;
    const char* old_file;
  };
  const Case cases[] = {
      {"data/scan.log", "Data/scan.log", "data/SCAN.OLD"},
      {"data/scan.log", "DATA/SCAN.LOG", "data/SCAN.OLD"},
      {"Scan.Log", "scan.log", "SCAN.OLD"},
      {"scan.log", "SCAN.LOG", "SCAN.OLD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Renew();
    const std::string log(c.log);
    if (log.find('/') != std::string::npos)
      fs::create_directory(Path(log.substr(0, log.find('/'))));
    Put(log, log_);
    const RunResult run = Run({"-y", c.typed});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(run.out.ends_with("Done!\n")) << run.out;
    EXPECT_EQ(Held(c.old_file), log_);
    EXPECT_EQ(Held(log),
              RecordOf(log_, 0) + RecordOf(log_, 1) + RecordOf(log_, 3) + RecordOf(log_, 5));
  }
}

}  // namespace
}  // namespace dupsweep::e2e
