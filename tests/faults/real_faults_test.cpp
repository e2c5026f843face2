// Real faults met by the built program: a full disk, stale outputs that
// cannot be deleted, memory running out, a log that is no ordinary file, and
// a log that goes away while the program waits for its answer. Each must end
// in the failure report with the right number and place, exit code 2, and
// the disk put back: the log's bytes under its own name only, and no output
// of the run left.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "conversion_model.h"
#include "failure_and_snapshot.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;
using testing::Entries;

class RealFaults : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_ / name; }
  void Put(const std::string& name, const std::string& bytes) const {
    testing::WriteFile(Path(name), bytes);
  }
  Entries Files() const { return testing::Snapshot(dir_.path()); }
  Entries RegularFiles() const { return FilesIn(dir_.path()); }

  Ran Run(std::optional<std::uint64_t> file_size_limit = std::nullopt,
          const std::string& err = "") const {
    ChildOptions options{{"scan.log"}, dir_.path(), false, file_size_limit};
    Ran ran = RunProgram(options);
    EXPECT_FALSE(ran.exit.timed_out) << "the program hung";
    EXPECT_EQ(ran.exit.signal, 0) << "the program was killed by a signal";
    EXPECT_EQ(ran.err, err);
    return ran;
  }

  testing::TempDir dir_;
};

// The line that names what failed and why, and says that the log is back.
std::string Back(const std::string& cause) {
  return "dupsweep: " + cause + "; SCAN.LOG is back under its own name\n";
}

struct DiskFull {
  const char* name;
  std::uint32_t records;
  std::uint32_t distinct;
  std::uint64_t limit;  // largest file size the program may write
  int site;             // the write that meets it
  const char* file;     // the file it writes
};
void PrintTo(const DiskFull& c, std::ostream* os) {
  *os << c.name;
}

class DiskFullTest : public RealFaults, public ::testing::WithParamInterface<DiskFull> {};

// The run fails, puts the disk back, and a second run with room enough
// converts the whole log: nothing of it was lost to the first.
TEST_P(DiskFullTest, ReportsError61PutsTheLogBackAndARerunConvertsItWhole) {
  const DiskFull& c = GetParam();
  const std::string log = MakeLog(c.records, c.distinct, 61);
  Put("SCAN.LOG", log);

  const Ran ran = Run(c.limit, Back(std::string("cannot write ") + c.file + ": File too large"));
  EXPECT_EQ(ran.exit.code, 2);
  EXPECT_TRUE(EndsWithReport(ran.out, 61, c.site));
  EXPECT_TRUE(testing::SameEntries(RegularFiles(), Entries{{"SCAN.LOG", log}}))
      << "the disk as before the run";

  const Ran rerun = Run();
  EXPECT_EQ(rerun.exit.code, 0);
  const Conversion clean = Convert(log);
  const Entries files = RegularFiles();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log));
  EXPECT_TRUE(SameBytes(files.at("SCAN.LOG"), clean.new_log));
  EXPECT_TRUE(SameBytes(files.at("SCAN.DUP"), clean.dups));
  EXPECT_TRUE(SameBytes(files.at("SCAN.TRE"), clean.tree));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFullTest,
    ::testing::Values(
        // The first block of new records gathered for the new log does not fit.
        DiskFull{"NewLogFirstBlock", 40000, 39000, 500000, 45, "SCAN.LOG"},
        DiskFull{"NewLogSecondBlock", 40000, 39000, 1500000, 45, "SCAN.LOG"},
        // Nearly all records are repeats.
        DiskFull{"DuplicatesSecondBlock", 40000, 100, 1500000, 46, "SCAN.DUP"},
        // The new log is written out only when the pass ends.
        DiskFull{"NewLogAtTheEnd", 3000, 3000, 100000, 45, "SCAN.LOG"}),
    [](const auto& info) { return std::string(info.param.name); });

// The disk fills at the run record's first write, before the log is moved:
// the report, then why, and that nothing was changed.
TEST_F(RealFaults, AFullDiskAtTheRunRecordSaysWhyAndThatNothingWasChanged) {
  // memcheck writes files of its own at start-up, longer than the limit.
  if (const char* valgrind = std::getenv("DUPSWEEP_TEST_VALGRIND"); valgrind && *valgrind) {
    GTEST_SKIP() << "memcheck does not start under a file-size limit this small";
  }
  const std::string log = MakeLog(30, 20, 26);
  Put("scan.log", log);
  const Entries before = Files();
  const Ran ran = Run(20,
                      "dupsweep: cannot write SCAN-RUN: File too large; nothing was "
                      "changed\n");
  EXPECT_EQ(ran.exit.code, 2);
  EXPECT_TRUE(EndsWithReport(ran.out, 61, 26));
  EXPECT_TRUE(testing::SameEntries(Files(), before));
}

// Memory running out in the pass, under an address-space limit of 48 MiB
// that the index outgrows on a log of 1,600,000 distinct keys, when its key
// table has to grow past the room made for it at the start, because the
// budget asked for (1 GiB) is more than the limit allows: error 7 at its
// own place, and the disk put back.
// Runs under an address-space limit, where the tools that watch memory
// cannot run.
class UnderAnAddressLimit : public RealFaults {
 protected:
  void SetUp() override {
    if (const char* why = NoAddressSpaceLimitHere()) GTEST_SKIP() << why;
  }
};

// The thread count is given, so that the outcome does not hang on the
// processors of the machine the test runs on: one thread, and a team, which
// shows its progress only once a whole block is decided and so may run out
// before the first progress line.
TEST_F(UnderAnAddressLimit, MemoryRunningOutIsError7AndTheLogIsPutBack) {
  const std::string log = MakeDistinctLog(1600000, 7);
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    Put("SCAN.LOG", log);
    // A budget asked for that the limit does not allow.
    ChildOptions options{{"--memory", "1G", "--threads", threads, "scan.log"},
                         dir_.path(),
                         false,
                         std::nullopt,
                         48u << 20};
    const Ran ran = RunProgram(options);
    EXPECT_FALSE(ran.exit.timed_out);
    EXPECT_EQ(ran.exit.signal, 0) << "the program must not abort";
    EXPECT_EQ(ran.exit.code, 2);
    EXPECT_TRUE(EndsWithReport(ran.out, 7, 60));
    if (std::string(threads) == "1") {
      EXPECT_NE(ran.out.find("Working on line:"), std::string::npos) << "it ran out in the pass";
    }
    EXPECT_EQ(ran.err, Back("ran out of memory"));
    const Entries files = RegularFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(SameBytes(files.at("SCAN.LOG"), log));
  }
}

// The same log under the same limit, with the default budget: half of the
// limit, which the in-memory index does not fit, so the index is worked out
// in slices through temporary files and the run finishes with the files a
// run without any limit writes, and no temporary file left.
TEST_F(UnderAnAddressLimit, TheDefaultBudgetFinishesTheRunInSlices) {
  const std::string log = MakeDistinctLog(1600000, 7);
  Put("SCAN.LOG", log);
  ChildOptions options{{"scan.log"}, dir_.path(), false, std::nullopt, 48u << 20};
  const Ran ran = RunProgram(options);
  EXPECT_FALSE(ran.exit.timed_out);
  EXPECT_EQ(ran.exit.signal, 0);
  EXPECT_EQ(ran.exit.code, 0) << ran.out;
  EXPECT_EQ(ran.err, "");
  const Conversion clean = Convert(log);
  const Entries files = RegularFiles();
  ASSERT_EQ(files.size(), 4u) << "temporary files left behind";
  EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log));
  EXPECT_TRUE(SameBytes(files.at("SCAN.LOG"), clean.new_log));
  EXPECT_TRUE(SameBytes(files.at("SCAN.DUP"), clean.dups));
  EXPECT_TRUE(SameBytes(files.at("SCAN.TRE"), clean.tree));
}

// A team under an address-space limit that leaves room for its stacks: each
// thread's first allocation must not take a heap of its own out of that
// space, or a small log runs out of memory before its first record, and
// --check of the set it wrote does the same.
TEST_F(UnderAnAddressLimit, ATeamOfAnySizeFinishesTheRunAndItsCheck) {
  const std::string log = MakeLog(20000, 12000, 3);
  const Conversion clean = Convert(log);
  for (const char* threads : {"2", "8", "16"}) {
    for (const char* memory : {"256M", "64K"}) {
      SCOPED_TRACE(std::string("--threads ") + threads + " --memory " + memory);
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        std::filesystem::remove(entry.path());
      }
      Put("SCAN.LOG", log);
      const auto run = [&](std::vector<std::string> mode) {
        std::vector<std::string> args{"--threads", threads, "--memory", memory};
        args.insert(args.end(), mode.begin(), mode.end());
        return RunProgram({.args = args, .cwd = dir_.path(), .address_space_limit = 512u << 20});
      };
      const Ran converted = run({"-y", "scan.log"});
      EXPECT_EQ(converted.exit.code, 0) << converted.out << converted.err;
      const Entries files = RegularFiles();
      ASSERT_EQ(files.size(), 4u);
      EXPECT_TRUE(SameBytes(files.at("SCAN.LOG"), clean.new_log));
      EXPECT_TRUE(SameBytes(files.at("SCAN.DUP"), clean.dups));
      EXPECT_TRUE(SameBytes(files.at("SCAN.TRE"), clean.tree));
      const Ran checked = run({"--check", "scan.log"});
      EXPECT_EQ(checked.exit.code, 0) << checked.err;
      EXPECT_EQ(checked.out.substr(0, 4), "OK: ") << checked.out;
    }
  }
}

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
      // An older run's original that the log holds: a run may delete it.
      Put(name, name == "SCAN.OLD" ? log.substr(0, 70) : "stale " + name);
    }
  }
  if (!c.directory) fs::permissions(Path(c.name), fs::perms(0444));

  // The stale outputs before the failing one are deleted and stay so; the
  // log, moved aside from SCAN.TRE on, gets its name back.
  Entries expected = Files();
  for (const std::string& name : outputs) {
    if (name == c.name) break;
    expected.erase(name);
  }

  // The reason the system gives: a folder is no ordinary file to delete.
  const std::string cause = "cannot delete " + std::string(c.name) + ": " +
                            (c.directory ? "it is no ordinary file" : "Permission denied");
  // First the warnings of the stale outputs that are files, with their sizes.
  std::string warnings;
  for (const std::string name : {"SCAN.OLD", "SCAN.DUP"}) {
    if (name == c.name && c.directory) continue;
    warnings += "dupsweep: warning: " + name + " (" +
                std::to_string(name == "SCAN.OLD" ? 70 : 6 + name.size()) +
                " bytes), left by an earlier run, will be deleted\n";
  }
  const Ran ran =
      Run(std::nullopt, warnings + (std::string(c.name) == "SCAN.OLD"
                                        ? "dupsweep: " + cause + "; nothing was changed\n"
                                        : Back(cause)));

  EXPECT_EQ(ran.exit.code, 2);
  EXPECT_TRUE(EndsWithReport(ran.out, c.number, c.site));
  EXPECT_TRUE(testing::SameEntries(Files(), expected));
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

// A log that is no ordinary file is refused when it is measured, with the
// reason said as it is (a FIFO or a socket is no regular file, not a file
// the user may not read; a link to one is a link, refused as a link to a
// file is); a FIFO must not make the program wait for a writer.
TEST_F(RealFaults, AFifoASocketOrADirectoryAsTheLogIsError75AndNothingChanges) {
  enum class Kind { kFifo, kSocket, kDirectory, kLinkToFifo, kLinkToSocket };
  for (const Kind kind :
       {Kind::kFifo, Kind::kSocket, Kind::kDirectory, Kind::kLinkToFifo, Kind::kLinkToSocket}) {
    const bool special = kind != Kind::kDirectory;
    const bool link = kind == Kind::kLinkToFifo || kind == Kind::kLinkToSocket;
    const bool fifo = kind == Kind::kFifo || kind == Kind::kLinkToFifo;
    SCOPED_TRACE(std::string(link ? "a link to a " : "") + (fifo      ? "FIFO"
                                                            : special ? "socket"
                                                                      : "directory"));
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    const std::string target = link ? "target" : "SCAN.LOG";
    if (link) fs::create_symlink(target, Path("SCAN.LOG"));
    if (fifo) {
      ASSERT_EQ(mkfifo(Path(target).c_str(), 0644), 0);
    } else if (special) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = Path(target).string();
      ASSERT_LT(path.size(), sizeof address.sun_path);
      path.copy(address.sun_path, path.size());
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      close(fd);
    } else {
      fs::create_directory(Path("SCAN.LOG"));
      Put("SCAN.LOG/inside", "a file in the directory");
    }
    Put("SCAN.TRE", "stale index");
    Put("SCAN.DUP", "stale repeats");
    const Entries before = special ? Entries{} : Files();

    const Ran ran =
        Run(std::nullopt,
            std::string("dupsweep: cannot open SCAN.LOG: ") +
                (link      ? "it is a link, and a log is converted only under its own name, never "
                             "through a link (what it leads to is not a regular file, or cannot be "
                             "read)"
                 : special ? "it is not a regular file (a FIFO, a device or a socket)"
                           : "Is a directory") +
                "; nothing was changed\n");
    EXPECT_EQ(ran.exit.code, 2);
    EXPECT_TRUE(EndsWithReport(ran.out, 75, 11));
    EXPECT_EQ(ran.out.find("Do you want"), std::string::npos)
        << "no prompt for a log never measured";
    if (special) {
      EXPECT_EQ(fs::is_symlink(Path("SCAN.LOG")), link);
      EXPECT_EQ(fs::is_fifo(Path(target)), fifo);
      EXPECT_EQ(fs::is_socket(Path(target)), !fifo);
      EXPECT_EQ(testing::ReadFile(Path("SCAN.TRE")), "stale index");
      EXPECT_EQ(testing::ReadFile(Path("SCAN.DUP")), "stale repeats");
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
      EXPECT_EQ(entries, link ? 4u : 3u);
    } else {
      EXPECT_TRUE(testing::SameEntries(Files(), before));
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
  EXPECT_EQ(child.err(),
            "dupsweep: warning: SCAN.DUP (13 bytes), left by an earlier run, will be deleted\n"
            "dupsweep: cannot rename SCAN.LOG to SCAN.OLD: No such file or directory; nothing "
            "was changed\n");
  EXPECT_TRUE(testing::SameEntries(Files(), before));
}

}  // namespace
}  // namespace dupsweep::faults
