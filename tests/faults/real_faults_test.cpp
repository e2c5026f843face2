// Real faults met by the built program: a full disk, stale outputs that
// cannot be deleted, a log that is no ordinary file, and a log that goes
// away while the program waits for its answer. Each must end in the failure
// report with the right number and place, exit code 2, and the log's bytes
// intact under exactly one name.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "conversion_model.h"
#include "failure_and_snapshot.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;
using Entries = std::map<std::string, std::string>;

class RealFaults : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_ / name; }
  void Put(const std::string& name, const std::string& bytes) const {
    testing::WriteFile(Path(name), bytes);
  }
  Entries Files() const { return testing::Snapshot(dir_.path()); }
  Entries RegularFiles() const { return FilesIn(dir_.path()); }

  Ran Run(std::optional<std::uint64_t> file_size_limit = std::nullopt) const {
    ChildOptions options{{"scan.log"}, dir_.path(), false, file_size_limit};
    Ran ran = RunProgram(options);
    EXPECT_FALSE(ran.exit.timed_out) << "the program hung";
    EXPECT_EQ(ran.exit.signal, 0) << "the program was killed by a signal";
    EXPECT_EQ(ran.err, "");
    return ran;
  }

  testing::TempDir dir_;
};

// An output's length in records, for a failure message.
std::string Describe(const std::string& name, const std::string& bytes) {
  return name + ": " + std::to_string(bytes.size()) + " bytes, " +
         std::to_string(bytes.size() / kRecord) + " whole records" +
         (bytes.size() % kRecord != 0
              ? " and the first " + std::to_string(bytes.size() % kRecord) + " bytes of the next"
              : "");
}

struct DiskFull {
  const char* name;
  std::uint32_t records;
  std::uint32_t distinct;
  std::uint64_t limit;  // largest file size the program may write
  int site;             // the write that meets it
};
void PrintTo(const DiskFull& c, std::ostream* os) {
  *os << c.name;
}

class DiskFullTest : public RealFaults, public ::testing::WithParamInterface<DiskFull> {};

TEST_P(DiskFullTest, ReportsError61AndKeepsTheLogAndWhatWasWritten) {
  const DiskFull& c = GetParam();
  const std::string log = MakeLog(c.records, c.distinct, 61);
  const Conversion clean = Convert(log);
  Put("SCAN.LOG", log);

  const Ran ran = Run(c.limit);
  EXPECT_EQ(ran.exit.code, 2);
  EXPECT_TRUE(EndsWithReport(ran.out, 61, c.site));

  const Entries files = RegularFiles();
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"}));
  EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log)) << "the log must be intact in SCAN.OLD";
  EXPECT_TRUE(IsPrefix(files.at("SCAN.LOG"), clean.new_log)) << "new log";
  EXPECT_TRUE(IsPrefix(files.at("SCAN.DUP"), clean.dups)) << "duplicates file";
  for (const char* name : {"SCAN.LOG", "SCAN.TRE", "SCAN.DUP"}) {
    EXPECT_LE(files.at(name).size(), c.limit) << name;
  }
  const std::string& failed = files.at(c.site == 45 ? "SCAN.LOG" : "SCAN.DUP");
  EXPECT_LT(failed.size(), (c.site == 45 ? clean.new_log : clean.dups).size());
  // A write cut short is cut back to the last whole record.
  for (const char* name : {"SCAN.LOG", "SCAN.DUP"}) {
    EXPECT_EQ(files.at(name).size() % kRecord, 0u) << Describe(name, files.at(name));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFullTest,
    ::testing::Values(
        // The first block of new records gathered for the new log does not fit.
        DiskFull{"NewLogFirstBlock", 40000, 39000, 500000, 45},
        DiskFull{"NewLogSecondBlock", 40000, 39000, 1500000, 45},
        // Nearly all records are repeats.
        DiskFull{"DuplicatesSecondBlock", 40000, 100, 1500000, 46},
        // The new log is written out only when the pass ends.
        DiskFull{"NewLogAtTheEnd", 3000, 3000, 100000, 45}),
    [](const auto& info) { return std::string(info.param.name); });

// A stale output that cannot be deleted: read-only, or a directory.
struct Stale {
  const char* name;
  bool directory;
  int number;
  int site;
};
void PrintTo(const Stale& c, std::ostream* os) {
  *os << (c.directory ? "a directory " : "a read-only ") << c.name;
}

class StaleOutputTest : public RealFaults, public ::testing::WithParamInterface<Stale> {};

TEST_P(StaleOutputTest, StopsWithTheErrorAndChangesOnlyWhatCameBefore) {
  const Stale& c = GetParam();
  const std::string log = MakeLog(30, 20, 75);
  Put("SCAN.LOG", log);
  const std::vector<std::string> outputs{"SCAN.OLD", "SCAN.TRE", "SCAN.DUP"};
  for (const std::string& name : outputs) {
    if (name == c.name && c.directory) {
      fs::create_directory(Path(name));
      Put(name + "/keep", "inside");
    } else {
      Put(name, "stale " + name);
    }
  }
  if (!c.directory) fs::permissions(Path(c.name), fs::perms(0444));

  // Steps before the failing one are done: the outputs before it deleted,
  // and from SCAN.TRE on, the log renamed.
  Entries expected = Files();
  for (const std::string& name : outputs) {
    if (name == c.name) break;
    expected.erase(name);
    if (name == "SCAN.OLD") {
      expected.erase("SCAN.LOG");
      expected["SCAN.OLD"] = log;
    }
  }

  const Ran ran = Run();
  EXPECT_EQ(ran.exit.code, 2);
  EXPECT_TRUE(EndsWithReport(ran.out, c.number, c.site));
  EXPECT_EQ(Files(), expected);
  if (!c.directory) {
    struct stat st;
    ASSERT_EQ(stat(Path(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "the read-only output keeps its mode";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, StaleOutputTest,
    ::testing::Values(Stale{"SCAN.OLD", false, 75, 21}, Stale{"SCAN.TRE", false, 75, 23},
                      Stale{"SCAN.DUP", false, 75, 24}, Stale{"SCAN.OLD", true, 53, 21},
                      Stale{"SCAN.TRE", true, 53, 23}, Stale{"SCAN.DUP", true, 53, 24}),
    [](const auto& info) {
      return std::string(info.param.directory ? "Directory" : "ReadOnly") + info.param.name[5] +
             info.param.name[6] + info.param.name[7];
    });

// A log that is no ordinary file is refused when it is measured; a FIFO
// must not make the program wait for a writer.
TEST_F(RealFaults, AFifoOrADirectoryAsTheLogIsError75AndNothingChanges) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    if (fifo) {
      ASSERT_EQ(mkfifo(Path("SCAN.LOG").c_str(), 0644), 0);
    } else {
      fs::create_directory(Path("SCAN.LOG"));
      Put("SCAN.LOG/inside", "a file in the directory");
    }
    Put("SCAN.TRE", "stale index");
    Put("SCAN.DUP", "stale repeats");
    const Entries before = fifo ? Entries{} : Files();

    const Ran ran = Run();
    EXPECT_EQ(ran.exit.code, 2);
    EXPECT_TRUE(EndsWithReport(ran.out, 75, 11));
    EXPECT_EQ(ran.out.find("Do you want"), std::string::npos)
        << "no prompt for a log never measured";
    if (fifo) {
      EXPECT_TRUE(fs::is_fifo(Path("SCAN.LOG")));
      EXPECT_EQ(testing::ReadFile(Path("SCAN.TRE")), "stale index");
      EXPECT_EQ(testing::ReadFile(Path("SCAN.DUP")), "stale repeats");
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
      EXPECT_EQ(entries, 3u);
    } else {
      EXPECT_EQ(Files(), before);
    }
  }
}

// The log is checked at start-up and measured before the prompt; when it is
// gone by the time the answer comes, the rename fails and nothing else is
// touched.
TEST_F(RealFaults, ALogRemovedWhileThePromptWaitsIsError53AtTheRename) {
  Put("SCAN.LOG", MakeLog(30, 20, 53));
  Put("SCAN.TRE", "stale index");
  Put("SCAN.DUP", "stale repeats");
  Child child({{"scan.log"}, dir_.path(), false, std::nullopt});
  ASSERT_TRUE(child.WaitForOutput("Do you want to proceed (y/N)? ")) << child.out();
  fs::remove(Path("SCAN.LOG"));
  const Entries before = Files();
  child.Send("y\n");
  child.CloseInput();
  const Child::Exit exit = child.Wait();

  EXPECT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.code, 2);
  EXPECT_TRUE(EndsWithReport(child.out(), 53, 22));
  EXPECT_EQ(child.err(), "");
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace dupsweep::faults
