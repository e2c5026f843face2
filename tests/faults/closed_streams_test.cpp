// The program started with one of its standard descriptors closed, as
// `dupsweep scan.log >&-` starts it: the number must not be handed out for a
// file, or the screen's text lands in the log.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "conversion_model.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the child sleeps in a call that it makes only once started: a
// write to standard output, or the wait for a key.
bool WaitsAfterStartUp(pid_t pid) {
  std::istringstream call(ReadText("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string first;
  if (!(call >> number >> first)) return false;  // "running", or gone
  if (number == SYS_write) return first == "0x1";
  if (number == SYS_read) return first == "0x0";
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

TEST(ClosedStreams, EachClosedStandardDescriptorIsTheNullDeviceWhileTheProgramRuns) {
  if (!fs::exists("/proc/self/syscall")) GTEST_SKIP() << "no /proc/PID/syscall";
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "scan.log", MakeLog(20, 10, 1));
    // The program waits at its first write to the screen (standard output
    // full) or, with standard output closed, for the answer.
    Child child({.args = {"scan.log"},
                 .cwd = dir.path(),
                 .closed_descriptors = {closed},
                 .output_full = closed != 1});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!WaitsAfterStartUp(child.pid()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WaitsAfterStartUp(child.pid())) << "the program never waited";
    std::error_code ec;
    const fs::path fd = "/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(closed);
    EXPECT_EQ(fs::read_symlink(fd, ec), "/dev/null") << ec.message();
    child.Signal(SIGKILL);
    child.Wait();
  }
}

// With standard output closed, the screen's text went into the first file
// the run opened for writing: the log, renamed to SCAN.OLD.
TEST(ClosedStreams, AConversionWithAClosedStreamLeavesTheLogAndTheOutputsExact) {
  const std::string log = MakeLog(400, 300, 7);
  const Conversion want = Convert(log);
  for (const int closed : {1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "scan.log", log);
    const Ran ran =
        RunProgram({.args = {"scan.log"}, .cwd = dir.path(), .closed_descriptors = {closed}});
    EXPECT_EQ(ran.exit.code, 0);
    const auto files = FilesIn(dir.path());
    ASSERT_EQ(files.size(), 4u);
    EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log));
    EXPECT_TRUE(SameBytes(files.at("scan.log"), want.new_log));  // the name the log had
    EXPECT_TRUE(SameBytes(files.at("SCAN.DUP"), want.dups));
    EXPECT_TRUE(SameBytes(files.at("SCAN.TRE"), want.tree));
  }
}

}  // namespace
}  // namespace dupsweep::faults
