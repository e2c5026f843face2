// The files a run creates are no more open to others than the log: a log
// that only its owner may read keeps its records private in the new log,
// the index and the duplicates, whatever the creation mask lets through.
// The run record is its owner's alone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "conversion_model.h"
#include "driver/conversion.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "platform/posix/file_system.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;

// The creation mask for the scope of a test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : before_(umask(mask)) {}
  ~ScopedUmask() { umask(before_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t before_;
};

unsigned ModeOf(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

struct Ran {
  int exit_code = -1;
  bool vanished = false;
};

// One run answered y in `dir`, killed at call `vanish_at` (0: not); `watch`
// hears of each file the moment it is created.
Ran RunIn(const fs::path& dir, long vanish_at = 0,
          std::function<void(std::string_view, FileSystem::Handle)> watch = {}) {
  testing::ScopedChdir cd(dir);
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  if (vanish_at > 0) faulty.VanishAtCall(vanish_at);
  if (watch) faulty.AfterCreating(std::move(watch));
  testing::FakeServices fakes("y");
  Platform platform = fakes.On(faulty);
  Ran ran;
  try {
    ran.exit_code = RunConversion("scan.log", platform, IndexEngine::kHashed);
  } catch (const FaultyFileSystem::Vanished&) {
    ran.vanished = true;
  }
  return ran;
}

TEST(Permissions, OutputsGetAtMostTheLogsBitsAndTheRunRecordIsTheOwnersAlone) {
  const std::string log = faults::MakeLog(60, 40, 3);
  const struct {
    unsigned log_mode;
    mode_t mask;
    unsigned outputs;
  } rows[] = {
      {0600, 022, 0600}, {0640, 022, 0640}, {0604, 022, 0604}, {0644, 022, 0644},
      {0400, 022, 0600},  // the owner writes what the run made, and may delete it
      {0666, 022, 0644}, {0666, 0, 0666},   {0660, 007, 0660}, {0755, 022, 0644},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("log " + std::to_string(row.log_mode) + " mask " + std::to_string(row.mask));
    const ScopedUmask mask(row.mask);
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "scan.log", log);
    fs::permissions(dir.path() / "scan.log", static_cast<fs::perms>(row.log_mode));
    ASSERT_EQ(RunIn(dir.path()).exit_code, 0);
    for (const char* name : {"scan.log", "SCAN.TRE", "SCAN.DUP"}) {  // the new log as the log was
      EXPECT_EQ(ModeOf(dir.path() / name), row.outputs) << name;
    }
    EXPECT_EQ(ModeOf(dir.path() / "SCAN.OLD"), row.log_mode) << "the log itself is only renamed";
  }
}

// In a group's shared folder (setgid) a new file gets the folder's group,
// which need not be the log's: the outputs get the log's group instead, so
// that their group bits let in no one the log's did not.
TEST(Permissions, OutputsAreInTheLogsGroupWhereTheFolderWouldGiveThemAnother) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files groups of one's choice takes root";
  const ScopedUmask mask(022);
  const std::string log = faults::MakeLog(60, 40, 3);
  testing::TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), static_cast<uid_t>(-1), 12345), 0);
  fs::permissions(dir.path(), fs::perms(02775));
  testing::WriteFile(dir.path() / "scan.log", log);
  ASSERT_EQ(chown((dir.path() / "scan.log").c_str(), static_cast<uid_t>(-1), 23456), 0);
  fs::permissions(dir.path() / "scan.log", fs::perms(0640));
  // Each output as one who opens it the moment it is made would find it:
  // in the folder's group it lets that group in to nothing.
  int watched = 0;
  ASSERT_EQ(RunIn(dir.path(), 0,
                  [&watched](std::string_view name, FileSystem::Handle made) {
                    struct stat st;
                    ASSERT_EQ(fstat(made.native, &st), 0);
                    EXPECT_TRUE(st.st_gid == 23456u || (st.st_mode & 070) == 0)
                        << name << " is made open to the group " << st.st_gid << ": " << std::oct
                        << (st.st_mode & 0777);
                    ++watched;
                  })
                .exit_code,
            0);
  EXPECT_GE(watched, 3);
  for (const char* name : {"scan.log", "SCAN.TRE", "SCAN.DUP", "SCAN.OLD"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir.path() / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_gid, 23456u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// Killed once its record is on disk, the run leaves it there: only its owner
// may read it.
TEST(Permissions, TheRunRecordIsCreatedForItsOwnerAlone) {
  const ScopedUmask mask(0);
  const std::string log = faults::MakeLog(20, 10, 5);
  for (long call = 1;; ++call) {
    ASSERT_LT(call, 100) << "no call of the run left a file beside the log";
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "scan.log", log);
    fs::permissions(dir.path() / "scan.log", fs::perms(0644));
    const Ran ran = RunIn(dir.path(), call);
    ASSERT_TRUE(ran.vanished);
    const auto files = faults::FilesIn(dir.path());
    if (files.size() < 2) continue;
    for (const auto& [name, bytes] : files) {
      if (name != "scan.log") {
        EXPECT_EQ(ModeOf(dir.path() / name), 0600u) << name;
      }
    }
    return;
  }
}

}  // namespace
}  // namespace dupsweep
