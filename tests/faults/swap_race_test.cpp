// Another user who can write to the log's folder swaps SCAN.OLD, over and
// over, for a link to a file that only root may read, while root's run
// converts the log. The run reads the log through the handle it opened and
// checked before the rename, so whatever the link leads to never reaches an
// output: each run either converts the log itself or stops with the disk put
// back as far as the swapper lets it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "conversion_model.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;

TEST(SwapRace, ALinkSwappedInForTheOldLogNeverReachesAnOutput) {
  const std::string log = MakeLog(3000, 2000, 5);
  // Its records say where they come from, so that a copy shows.
  std::string secret = MakeLog(3000, 3000, 6);
  for (std::size_t at = 0; at < secret.size(); at += kRecord) secret.replace(at, 6, "SECRET");
  const Conversion clean = Convert(log);
  constexpr int kRuns = 30;
  int converted = 0, stopped = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    testing::WriteFile(dir / "secret", secret);
    ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
    const std::string old = (dir / "SCAN.OLD").string();
    const std::string away = (dir / "away").string();
    std::atomic<bool> stop{false};
    // Keeps the link in place most of the time, the log under SCAN.OLD for
    // a moment now and then.
    std::thread swapper([&] {
      while (!stop) {
        if (std::rename(old.c_str(), away.c_str()) != 0) continue;
        if (symlink("secret", old.c_str()) == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          unlink(old.c_str());
        }
        std::rename(away.c_str(), old.c_str());
      }
    });
    const Ran ran = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt});
    stop = true;
    swapper.join();
    for (const char* output : {"SCAN.LOG", "SCAN.DUP", "SCAN.TRE"}) {
      if (!fs::is_regular_file(dir / output) || fs::is_symlink(dir / output)) continue;
      EXPECT_EQ(testing::ReadFile(dir / output).find("SECRET"), std::string::npos)
          << output << " holds what the link leads to";
    }
    if (ran.exit.code == 0) {
      ++converted;
      EXPECT_TRUE(SameBytes(testing::ReadFile(dir / "SCAN.LOG"), clean.new_log));
      EXPECT_TRUE(SameBytes(testing::ReadFile(dir / "SCAN.DUP"), clean.dups));
    } else {
      ++stopped;
      EXPECT_EQ(ran.exit.code, 2) << ran.out << ran.err;
    }
    // The log's bytes are still somewhere in the folder, whole.
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      copies += testing::ReadFile(entry.path()) == log ? 1 : 0;
    }
    EXPECT_EQ(copies, 1);
  }
  std::printf("%d runs against a swapper: %d converted the log, %d stopped\n", kRuns, converted,
              stopped);
}

}  // namespace
}  // namespace dupsweep::faults
