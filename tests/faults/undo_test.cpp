// --undo of a converted set, with every file-system call of the undo made to
// fail in turn, and the undo killed outright at every call in turn: the disk
// is the converted set still, or the log alone, or a record that the next
// conversion's recovery (answered n) turns into the log alone.

#include "driver/undo.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "in_process_run.h"

namespace dupsweep::faults {
namespace {

// What to do to the file system of one undo run.
struct Fault {
  Op op = Op::kOpen;
  long call = 0;       // of `op`, failed with EIO (0: none)
  long vanish_at = 0;  // of all calls, the undo killed there (0: not)
};

class UndoFaultTest : public ::testing::Test {
 protected:
  UndoFaultTest() : log_(faults::MakeLog(40, 25, 17)) {}

  // The log converted in a fresh folder; the converted set it left.
  Entries Converted() {
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    testing::WriteFile(dir_.path() / "scan.log", log_);
    EXPECT_EQ(Run("scan.log", "y", false), 0);
    return testing::Snapshot(dir_.path());
  }

  // One run in the folder: --undo -y, or a conversion answered `answer`.
  int Run(const std::string& typed, const std::string& answer, bool undo, const Fault& fault = {},
          bool count = false, bool* vanished = nullptr) {
    testing::ScopedChdir cd(dir_.path());
    PosixFileSystem posix;
    FaultyFileSystem faulty(posix);
    if (fault.call > 0) faulty.FailCall(fault.op, fault.call, EIO);
    if (fault.vanish_at > 0) faulty.VanishAtCall(fault.vanish_at);
    if (count) {
      faulty.BeforeEachCall([this](Op op, long call) {
        if (op == Op::kCreate && first_create_ == 0) first_create_ = call;
      });
    }
    testing::FakeServices fakes(answer);
    Platform platform = fakes.On(faulty);
    int exit_code = -1;
    try {
      exit_code = undo ? RunUndo(typed, platform, true)
                       : RunConversion(typed, platform, IndexEngine::kLiteral);
    } catch (const FaultyFileSystem::Vanished&) {
      if (vanished != nullptr) *vanished = true;
    }
    if (count) {
      for (std::size_t op = 0; op < FaultyFileSystem::kOps; ++op) {
        calls_[op] = faulty.Calls(static_cast<Op>(op));
      }
      total_ = faulty.TotalCalls();
    }
    return exit_code;
  }

  // After an undo that failed or was killed: the set as it was, or the log
  // alone, or what the next run puts back to the log alone.
  void ExpectSetOrLog(const Entries& converted, const std::string& what) {
    SCOPED_TRACE(what);
    const Entries after = testing::Snapshot(dir_.path());
    if (after == converted || after == original_) return;
    Entries without_record = after;
    const std::string record = without_record["SCAN-RUN"];
    without_record.erase("SCAN-RUN");
    if (without_record == converted && record.empty()) {
      // Killed between creating the record and writing it: the set is whole,
      // as the undo changes nothing before that write is whole and durable,
      // and the next run deletes the record and goes on.
      EXPECT_EQ(Run("scan.log", "n", false), 0);
      EXPECT_EQ(testing::Snapshot(dir_.path()), converted);
      return;
    }
    ASSERT_EQ(after.count("SCAN-RUN"), 1u)
        << "neither the set nor the log, and no record to put it back: "
        << testing::SameEntries(after, original_).message();
    EXPECT_EQ(Run("scan.log", "n", false), 0);
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), original_));
    ++put_back_by_recovery_;
  }

  testing::TempDir dir_;
  std::string log_;
  Entries original_{{"scan.log", log_}};
  long calls_[FaultyFileSystem::kOps] = {};
  long total_ = 0;
  long first_create_ = 0;  // the call that creates the record
  int put_back_by_recovery_ = 0;
};

TEST_F(UndoFaultTest, EveryFailedOrKilledCallLeavesTheSetOrTheLog) {
  const Entries converted = Converted();
  ASSERT_EQ(converted.size(), 4u);
  ASSERT_EQ(Run("scan.log", "", true, {}, true), 0);
  ASSERT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), original_));
  std::array<long, FaultyFileSystem::kOps> calls{};
  std::copy(std::begin(calls_), std::end(calls_), calls.begin());
  const long total = total_;
  ASSERT_GT(calls[static_cast<int>(Op::kRemove)], 0);
  ASSERT_GT(calls[static_cast<int>(Op::kRename)], 0);

  for (std::size_t op = 0; op < FaultyFileSystem::kOps; ++op) {
    for (long k = 1; k <= calls[op]; ++k) {
      const Entries set = Converted();
      const int exit_code = Run("scan.log", "", true, {static_cast<Op>(op), k});
      // A call whose failure changes nothing that matters may let the undo
      // finish; then it must have finished for real.
      if (exit_code == 0) {
        EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir_.path()), original_));
      }
      ExpectSetOrLog(set, "op " + std::to_string(op) + " call " + std::to_string(k) + " failed");
    }
  }
  // Killed in the check, the undo has changed nothing yet (and the harness
  // cannot throw through the check's files closing as it unwinds): killed
  // from the record's creation on.
  ASSERT_GT(first_create_, 0);
  for (long k = first_create_; k <= total; ++k) {
    const Entries set = Converted();
    bool vanished = false;
    Run("scan.log", "", true, {Op::kOpen, 0, k}, false, &vanished);
    EXPECT_TRUE(vanished) << "call " << k;
    ExpectSetOrLog(set, "killed at call " + std::to_string(k));
  }
  EXPECT_GT(put_back_by_recovery_, 2) << "no undo stopped halfway was finished by a recovery";
}

}  // namespace
}  // namespace dupsweep::faults
