// The record a run keeps of itself while the log lies aside. A run killed
// outright (the file system made to vanish at a chosen call, so nothing after
// it reaches the disk) leaves it behind, and the next run puts the disk back
// from it before anything else: also when that run is killed in its turn at
// any of its steps, a third run still converts the whole log. A record that
// does not match the disk, or a file under its name that is not ours, makes
// the run stop before its banner and change nothing.

#include "rules/run_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check/check_set.h"
#include "conversion_model.h"
#include "driver/conversion.h"
#include "driver/dispatch_mode.h"
#include "driver/sites.h"
#include "driver/undo.h"
#include "failure_and_snapshot.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "journal/put_back.h"
#include "platform/posix/file_system.h"
#include "rules/upper_case.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

namespace fs = std::filesystem;
using testing::Entries;
using testing::FaultyFileSystem;

const std::string kRecord = "SCAN-RUN";
const std::string kTwin = "Scan.Log";
const std::string kTwinBytes = "another file, named like the log in other letters\n";
// Damaged records of the user's own: cut short inside a line added once the
// log may have been moved (the moved log's), and one with a line that no
// record holds.
const std::string kCutInsideItsMovedLine =
    "DupSweep run record 2\nlog 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 2800 4\nmoved 1 2";
const std::string kLineOfNoRecord = "DupSweep run record 2\nlog 8:SCAN.LOG\nmy notes\n";
const std::string kRecovered =
    "a run of SCAN.LOG was killed before it finished; its outputs are deleted and SCAN.LOG is "
    "back under its own name";

struct Ran {
  int exit_code = -1;
  bool vanished = false;
  long calls = 0;
  std::string console;
  std::vector<std::string> diagnostics;
  // Who each file the run opened or created was.
  std::vector<FileSystem::FileId> opened;
};

// One run in `dir`, answered `answer`, killed at call `vanish_at` (0: not),
// of the log typed as `typed`; with the literal engine, or the hashed one
// within `memory` bytes; with `renumbered`, on a disk whose device number is
// that much higher than the one the files were made on; `faults` sets the
// failures the run meets.
Ran RunIn(const fs::path& dir, const std::string& answer, long vanish_at = 0,
          const std::string& typed = "SCAN.LOG", std::uint64_t memory = 0,
          std::uint64_t renumbered = 0, const std::function<void(FaultyFileSystem&)>& faults = {}) {
  testing::ScopedChdir cd(dir);
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  if (vanish_at > 0) faulty.VanishAtCall(vanish_at);
  faulty.RenumberDevices(renumbered);
  if (faults) faults(faulty);
  testing::FakeServices fakes(answer);
  Platform platform = fakes.On(faulty);
  Ran ran;
  try {
    ran.exit_code = memory == 0 ? RunConversion(typed, platform, IndexEngine::kLiteral)
                                : RunConversion(typed, platform, IndexEngine::kHashed,
                                                RunChoices{.memory = memory});
  } catch (const FaultyFileSystem::Vanished&) {
    ran.vanished = true;
  }
  ran.calls = faulty.TotalCalls();
  ran.console = fakes.console.output;
  ran.diagnostics = fakes.diagnostics.lines;
  ran.opened = faulty.OpenedFiles();
  return ran;
}

void Restore(const fs::path& dir, const Entries& entries) {
  for (const auto& [name, bytes] : entries) testing::WriteFile(dir / name, bytes);
}

// Who a file in `dir` is, as a run writes it down.
RecordedFile WhoIs(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// An output in `dir` as a run writes down that it made it.
MadeFile MadeHere(const fs::path& dir, const std::string& entry) {
  PosixFileSystem posix;
  FileSystem::FileId id;
  EXPECT_EQ(posix.IdentifyEntry((dir / entry).string(), &id), 0) << entry;
  return {entry, id.device, id.inode, id.born_ns};
}

// The folder `dir`, as a record written there names its log's folder.
RecordedFolder FolderHere(const fs::path& dir) {
  const MadeFile here = MadeHere(dir, ".");
  return {here.device, here.inode, here.born_ns, ""};
}

// A record's bytes as a run of a log in `dir` writes them: with the line of
// the log's folder, which the facts made up by a test leave out.
std::string WrittenHere(const fs::path& dir, const std::string& bytes) {
  DecodedRunRecord decoded = DecodeRunRecord(bytes);
  if (decoded.kind != DecodedRunRecord::Kind::kValid || decoded.facts.folder) return bytes;
  decoded.facts.folder = FolderHere(dir);
  return EncodeRunRecord(decoded.facts);
}

// Lays a killed run's disk, taken from another folder, anew: the copy of
// SCAN.OLD is another file, so the record is made to name the copy, as if
// the run had been killed here. Its sizes stay as they were.
void Transplant(const fs::path& dir, const Entries& entries) {
  Restore(dir, entries);
  const auto record = entries.find(kRecord);
  if (record == entries.end() || entries.count("SCAN.OLD") == 0) return;
  DecodedRunRecord decoded = DecodeRunRecord(record->second);
  if (decoded.kind != DecodedRunRecord::Kind::kValid) return;
  const RecordedFile copy = WhoIs(dir / "SCAN.OLD");
  for (RecordedFile* file :
       {&decoded.facts.log, decoded.facts.moved ? &*decoded.facts.moved : nullptr}) {
    if (file == nullptr) continue;
    file->device = copy.device;
    file->inode = copy.inode;
    file->mtime_ns = copy.mtime_ns;
  }
  // The copies of the outputs it had made are the files it made here.
  for (MadeFile& made : decoded.facts.made) {
    if (entries.count(made.entry) != 0) made = MadeHere(dir, made.entry);
  }
  // And the log was here.
  if (decoded.facts.folder) decoded.facts.folder = FolderHere(dir);
  testing::WriteFile(dir / kRecord, EncodeRunRecord(decoded.facts));
  ASSERT_EQ(chmod((dir / kRecord).c_str(), 0600), 0);
}

// Lays down through `fs`, in the folder it works in, what a run leaves once
// it has moved SCAN.LOG aside: the record and SCAN.OLD.
void MoveAside(FileSystem& fs, PutBack& put_back) {
  FileSystem::FileId log;
  EXPECT_EQ(fs.IdentifyEntry("SCAN.LOG", &log), 0);
  put_back.WriteRecord(kRecord, "SCAN.LOG", "SCAN.OLD", log);
  EXPECT_EQ(fs.Rename("SCAN.LOG", "SCAN.OLD"), 0);
  put_back.LogRenamed(log);
  put_back.LogMoved(log);
}

// The same, and then its new log created: an empty SCAN.LOG written down as
// made. Returns who the new log is.
FileSystem::FileId MoveAsideAndMakeNewLog(FileSystem& fs, PutBack& put_back) {
  MoveAside(fs, put_back);
  FileSystem::Handle handle;
  FileSystem::FileId created;
  EXPECT_EQ(fs.CreateNew("SCAN.LOG", &handle, 0644), 0);
  EXPECT_EQ(fs.Identify(handle, &created), 0);
  EXPECT_EQ(fs.Close(handle), 0);
  put_back.OutputMade({"SCAN.LOG", created});
  return created;
}

int CopiesOf(const Entries& entries, const std::string& log) {
  int copies = 0;
  for (const auto& [name, bytes] : entries) copies += bytes == log ? 1 : 0;
  return copies;
}

class RunRecordTest : public ::testing::Test {
 protected:
  RunRecordTest() : log_(faults::MakeLog(40, 25, 17)), clean_(faults::Convert(log_)) {}

  // A whole conversion of the log, the twin untouched beside it.
  void ExpectConverted(const fs::path& dir, const Ran& ran) const {
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_TRUE(ran.console.ends_with("Done!\n"));
    const Entries files = testing::Snapshot(dir);
    EXPECT_TRUE(testing::SameEntries(files, Entries{{"SCAN.DUP", clean_.dups},
                                                    {"SCAN.LOG", clean_.new_log},
                                                    {"SCAN.OLD", log_},
                                                    {"SCAN.TRE", clean_.tree},
                                                    {kTwin, kTwinBytes}}));
  }

  // The calls a whole conversion of the log makes.
  long CleanRunCalls() const {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}});
    return RunIn(dir.path(), "y").calls;
  }

  std::string log_;
  faults::Conversion clean_;
};

TEST_F(RunRecordTest, AKilledRunIsPutBackByTheNextOneAlsoWhenThatIsKilledAtAnyStep) {
  long clean_calls = 0;
  {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    const Ran ran = RunIn(dir.path(), "y");
    ExpectConverted(dir.path(), ran);
    clean_calls = ran.calls;
  }
  int second_runs = 0;
  // Moments spread over the pass, the last one just before the record goes.
  for (const long moment :
       {clean_calls / 4, clean_calls / 2, clean_calls * 3 / 4, clean_calls - 1}) {
    SCOPED_TRACE("first run killed at call " + std::to_string(moment) + " of " +
                 std::to_string(clean_calls));
    Entries killed;
    {
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
      ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
      killed = testing::Snapshot(dir.path());
    }
    ASSERT_EQ(killed.count(kRecord), 1u) << "killed while the log lies aside";
    ASSERT_TRUE(faults::SameBytes(killed.at("SCAN.OLD"), log_));

    // Run again, answered n: the disk as before the killed run.
    long recovery_calls = 0;
    {
      testing::TempDir dir;
      Transplant(dir.path(), killed);
      const Ran ran = RunIn(dir.path(), "n");
      EXPECT_EQ(ran.exit_code, 0);
      EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kRecovered});
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                       Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
      recovery_calls = ran.calls - 3;  // then the log is measured: open, size, close
    }
    // Killed in its turn at each of its steps, then a third run answered y,
    // and (on a fresh copy) answered n: that one puts back what the second
    // left, so the disk is the original again, outputs and record gone.
    for (long step = 1; step <= recovery_calls; ++step) {
      for (const char* third : {"y", "n"}) {
        SCOPED_TRACE("second run killed at call " + std::to_string(step) + ", third answered " +
                     third);
        testing::TempDir dir;
        Transplant(dir.path(), killed);
        ASSERT_TRUE(RunIn(dir.path(), "y", step).vanished);
        const Entries between = testing::Snapshot(dir.path());
        EXPECT_EQ(CopiesOf(between, log_), 1) << "the log's bytes under exactly one name";
        EXPECT_EQ(between.at(kTwin), kTwinBytes);
        const Ran ran = RunIn(dir.path(), third);
        if (third[0] == 'y') {
          ExpectConverted(dir.path(), ran);
          continue;
        }
        EXPECT_EQ(ran.exit_code, 0);
        const Entries after = testing::Snapshot(dir.path());
        EXPECT_EQ(after.size(), 2u) << "only the log and its twin are left";
        EXPECT_TRUE(after.count("SCAN.LOG") != 0 && faults::SameBytes(after.at("SCAN.LOG"), log_));
        EXPECT_EQ(after.count(kTwin) != 0 ? after.at(kTwin) : "", kTwinBytes);
      }
      ++second_runs;
    }
  }
  std::printf(
      "4 killed runs, %d reruns killed in their turn, each followed by a third run answered y "
      "and one answered n\n",
      second_runs);
}

// Records a scanner appends to the log by name while a killed run is put
// back land in the new log that run made, until it is moved away, or in a
// fresh file under the log's name. That new log is deleted only once it
// lies under a name of the run's own and is seen there, through the file
// opened, to hold nothing but what the run wrote, so none of them is lost,
// whenever they come, nor by the run after. Before, it was looked at under
// the log's name and then deleted by who it was alone, with whatever came
// in between.
TEST_F(RunRecordTest, RecordsAScannerAppendsWhileAKilledRunIsPutBackAreNeverLost) {
  const long clean_calls = CleanRunCalls();
  // Killed in its pass, its new log holding records.
  Entries killed;
  for (long moment = clean_calls / 2; moment < clean_calls; ++moment) {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}});
    ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
    killed = testing::Snapshot(dir.path());
    if (killed.count(kRecord) != 0 && killed.count("SCAN.LOG") != 0 &&
        killed.at("SCAN.LOG").size() >= 2 * faults::kRecord) {
      break;
    }
  }
  ASSERT_GE(killed.count("SCAN.LOG") != 0 ? killed.at("SCAN.LOG").size() : 0, 2 * faults::kRecord);
  const std::string scanner = faults::MakeLog(60, 60, 1234);
  // Each record the scanner wrote is in a file, and so is the log.
  const auto nothing_lost = [&](const fs::path& dir, std::size_t written) {
    const Entries files = testing::Snapshot(dir);
    for (std::size_t at = 0; at < written; at += faults::kRecord) {
      const std::string record = scanner.substr(at, faults::kRecord);
      EXPECT_TRUE(std::any_of(
          files.begin(), files.end(),
          [&](const auto& file) { return file.second.find(record) != std::string::npos; }))
          << "the scanner's record " << at / faults::kRecord << " is gone";
    }
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& file) {
      return file.second.starts_with(log_);
    })) << "the log is gone";
  };
  long recovery_calls = 0;
  {
    testing::TempDir dir;
    Transplant(dir.path(), killed);
    const Ran ran = RunIn(dir.path(), "n");
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kRecovered});
    recovery_calls = ran.calls;
  }
  ASSERT_LT(static_cast<std::size_t>(recovery_calls) * faults::kRecord, scanner.size());
  int written_to = 0;
  int kept_aside = 0;
  // Three records at one moment; or one at that moment and at every call
  // after it, as a scanner that goes on (which also takes the log's name
  // while the new log lies aside).
  for (const bool goes_on : {false, true}) {
    for (long moment = 1; moment <= recovery_calls; ++moment) {
      SCOPED_TRACE("the scanner's records appended before call " + std::to_string(moment) + " of " +
                   std::to_string(recovery_calls) + (goes_on ? " and every later one" : ""));
      testing::TempDir dir;
      Transplant(dir.path(), killed);
      const fs::path log = dir.path() / "SCAN.LOG";
      std::size_t written = 0;
      const Ran ran = RunIn(dir.path(), "n", 0, "scan.log", 0, 0, [&](FaultyFileSystem& faulty) {
        faulty.BeforeEachCall([&](FaultyFileSystem::Op, long call) {
          if (call < moment || (call > moment && !goes_on)) return;
          const std::size_t records = goes_on ? 1 : 3;
          std::ofstream append(log, std::ios::binary | std::ios::app);
          append << scanner.substr(written, records * faults::kRecord);
          written += records * faults::kRecord;
        });
      });
      nothing_lost(dir.path(), written);
      ASSERT_FALSE(ran.diagnostics.empty());
      if (ran.diagnostics[0].find("was written to after it was looked at") != std::string::npos) {
        ++written_to;
        if (fs::exists(dir.path() / "SCAN-NEW")) ++kept_aside;
      }
      // And the next run loses none of them either, nor says to delete the
      // file they are in.
      const Ran next = RunIn(dir.path(), "n");
      nothing_lost(dir.path(), written);
      if (fs::exists(dir.path() / "SCAN-NEW") && !next.diagnostics.empty()) {
        EXPECT_EQ(next.diagnostics[0].find("delete SCAN-NEW"), std::string::npos)
            << next.diagnostics[0];
        EXPECT_NE(next.diagnostics[0].find("move SCAN-NEW to another name"), std::string::npos)
            << next.diagnostics[0];
      }
    }
  }
  EXPECT_GT(written_to, 0) << "no records came between the look and the deletion";
  EXPECT_GT(kept_aside, 0) << "the log's name was never taken while the new log lay aside";
}

// Where the file system keeps no birth times, a file number freed by a
// deletion goes to the next new file: the record's line for an output then
// names, by device and number alone, a file written anew after the kill.
// Shown here by writing that line for the new file, as such a system would
// have it; and likewise for the very file made, written to by name since.
// What the file holds tells it from the run's: it is left, with its bytes.
TEST_F(RunRecordTest, AFileThatHoldsWhatTheRunCouldNotHaveWrittenIsLeft) {
  const long clean_calls = CleanRunCalls();
  Entries killed;
  for (long moment = clean_calls - 1; moment > 0 && killed.size() != 5; --moment) {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}});
    ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
    killed = testing::Snapshot(dir.path());
  }
  ASSERT_EQ(killed.size(), 5u) << "never killed with every output made";
  const std::string mine = faults::MakeLog(3, 3, 99);
  struct Case {
    std::string name;
    std::string bytes;
    bool fresh;  // a new file (else the made one, written in place)
  };
  const Case cases[] = {
      {"SCAN.LOG", mine, true},
      {"SCAN.DUP", mine, true},
      {"SCAN.TRE", "notes of someone else's, put here after the kill\n", true},
      {"SCAN.LOG", killed.at("SCAN.LOG") + mine, false},
      {"SCAN.DUP", mine, false},
      {"SCAN.TRE", std::string(16, 'x'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.fresh ? " made anew" : " written in place"));
    testing::TempDir dir;
    Transplant(dir.path(), killed);
    if (c.fresh) fs::remove(dir / c.name);
    testing::WriteFile(dir / c.name, c.bytes);
    DecodedRunRecord record = DecodeRunRecord(testing::ReadFile(dir / kRecord));
    ASSERT_EQ(record.kind, DecodedRunRecord::Kind::kValid);
    for (MadeFile& made : record.facts.made) {
      made = MadeHere(dir.path(), made.entry);
      made.born_ns = 0;  // not known
    }
    testing::WriteFile(dir / kRecord, EncodeRunRecord(record.facts));
    const Entries before = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "n");
    const Entries after = testing::Snapshot(dir.path());
    ASSERT_EQ(after.count(c.name), 1u) << "the file put there is gone";
    EXPECT_TRUE(faults::SameBytes(after.at(c.name), c.bytes));
    ASSERT_FALSE(ran.diagnostics.empty());
    if (c.name == "SCAN.LOG") {
      EXPECT_EQ(ran.exit_code, 2);
      EXPECT_TRUE(testing::SameEntries(after, before));
      EXPECT_NE(ran.diagnostics[0].find("but SCAN.LOG is not the new log that run made: nothing "
                                        "was changed"),
                std::string::npos)
          << ran.diagnostics[0];
    } else {
      EXPECT_EQ(ran.exit_code, 2);  // converting would delete it
      EXPECT_EQ(after.at("SCAN.LOG"), log_);
      EXPECT_NE(ran.diagnostics[0].find(c.name + " is not a file that run made"), std::string::npos)
          << ran.diagnostics[0];
    }
  }
}

// Killed at every call while the log lies aside, then a file of someone
// else's put under an output's name: where the run had not made that output
// yet, or in place of the one it had made (another file, renamed over it).
// The next run deletes only files the record says the run made, never one
// put there; it renames SCAN.OLD back only when the log's name is free, and
// otherwise changes nothing and says so.
TEST_F(RunRecordTest, FilesPutUnderTheOutputsNamesAfterAKillAllSurvive) {
  const std::string mine = faults::MakeLog(3, 3, 99);  // a new log of three records
  const long clean_calls = CleanRunCalls();
  const std::string outputs[] = {"SCAN.LOG", "SCAN.TRE", "SCAN.DUP"};
  int planted_absent = 0, planted_over = 0, refused = 0;
  for (long moment = 1; moment < clean_calls; ++moment) {
    Entries killed;
    {
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.LOG", log_}});
      ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
      killed = testing::Snapshot(dir.path());
    }
    if (killed.count(kRecord) == 0 || killed.count("SCAN.OLD") == 0) continue;
    for (const std::string& name : outputs) {
      for (const bool over : {false, true}) {
        // Where the run had made the output, the file put there replaces it;
        // where it had not, the file is put there only without one.
        if ((killed.count(name) != 0) != over) continue;
        // Once every output is made, moments in the pass are much alike.
        if (over && killed.size() == 5 && moment % 8 != 0) continue;
        testing::TempDir dir;
        Transplant(dir.path(), killed);
        SCOPED_TRACE("killed at call " + std::to_string(moment) + ", a file put " +
                     (over ? "in place of " : "where the run had not made ") + name);
        const std::string bytes = name == "SCAN.LOG" ? mine : "put here by someone else\n";
        testing::WriteFile(dir / "planted", bytes);
        fs::rename(dir / "planted", dir / name);
        ++(over ? planted_over : planted_absent);
        // Left alone: the file put there. An output the run was killed
        // between making and writing down is the empty file under a name
        // the record gave just before: deleted as the run's own, but for
        // the new log, which nothing tells from a fresh log started since.
        const DecodedRunRecord record = DecodeRunRecord(killed.at(kRecord));
        ASSERT_EQ(record.kind, DecodedRunRecord::Kind::kValid);
        const Entries before = testing::Snapshot(dir.path());
        Entries kept{{"SCAN.LOG", log_}};
        std::vector<std::string> left;
        const auto making = [&](const std::string& output) {
          const std::vector<std::string>& named = record.facts.making;
          return output != "SCAN.LOG" &&
                 std::find(named.begin(), named.end(), output) != named.end() &&
                 before.at(output).empty();
        };
        for (const std::string& output : outputs) {
          if (output != name &&
              (before.count(output) == 0 || record.facts.Made(output) || making(output))) {
            continue;
          }
          kept[output] = before.at(output);
          left.push_back(output);
        }
        const Ran ran = RunIn(dir.path(), "n");
        const Entries after = testing::Snapshot(dir.path());
        ASSERT_TRUE(after.count(name) != 0) << "the file put there is gone";
        EXPECT_TRUE(faults::SameBytes(after.at(name), bytes)) << name;
        ASSERT_FALSE(ran.diagnostics.empty());
        if (left.front() == "SCAN.LOG") {
          // The log cannot get its name back: nothing is changed.
          ++refused;
          EXPECT_EQ(ran.exit_code, 2);
          EXPECT_EQ(ran.diagnostics.size(), 1u);
          // Not the new log, or (empty, without its made line) not shown to be.
          const std::string shown = before.at("SCAN.LOG").empty() && name != "SCAN.LOG"
                                        ? " could not be shown to be the new log that run made (" +
                                              kRecord + " has no line for it)"
                                        : " is not the new log that run made";
          EXPECT_TRUE(ran.diagnostics[0].starts_with(
              kRecord +
              " records a run that did not finish, and SCAN.OLD is the log it moved "
              "aside, but SCAN.LOG" +
              shown + ": nothing was changed; to put the set back, move SCAN.LOG to another name"))
              << ran.diagnostics[0];
          EXPECT_TRUE(testing::SameEntries(after, before));
          // Done as it says, the set is put back and the file kept.
          kept["MINE.LOG"] = before.at("SCAN.LOG");
          kept["SCAN.LOG"] = log_;
          fs::rename(dir / "SCAN.LOG", dir / "MINE.LOG");
          const Ran again = RunIn(dir.path(), "n");
          // It stops there when it left files under the other outputs' names.
          EXPECT_EQ(again.exit_code, left.size() > 1 ? 2 : 0);
          EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), kept));
          continue;
        }
        // The log is back, and the run goes no further: converting would
        // delete what was left.
        EXPECT_EQ(ran.exit_code, 2);
        std::string said = kRecovered + "; " + left[0];
        if (left.size() == 2) said += " and " + left[1];
        said += left.size() == 1 ? " is not a file that run made, and was left as it is; "
                                   "converting would delete it, so nothing more was done: move "
                                   "it away, then run again"
                                 : " are not files that run made, and were left as they are; "
                                   "converting would delete them, so nothing more was done: "
                                   "move them away, then run again";
        EXPECT_EQ(ran.diagnostics, std::vector<std::string>{said});
        EXPECT_TRUE(testing::SameEntries(after, kept));
      }
    }
  }
  EXPECT_GT(planted_absent, 3);
  EXPECT_GT(planted_over, 3);
  EXPECT_GT(refused, 1);
  std::printf("%d files put where the killed run had made none, %d in place of its own\n",
              planted_absent, planted_over);
}

// The same for the temporary files of an index worked out in slices: the
// record lists each before it is made and says who it is once made. A file
// put under a listed name after the kill (where the run had deleted its own,
// or in place of the one still there) is never taken for the run's.
TEST_F(RunRecordTest, FilesPutUnderTemporaryNamesAfterAKillSurvive) {
  const std::string log = faults::MakeLog(300, 200, 300);
  const std::string planted = "put here by someone else\n";
  // In slices: an index of 200 keys in 2 KB.
  const auto run = [](const fs::path& dir, const std::string& answer, long vanish_at) {
    return RunIn(dir, answer, vanish_at, "SCAN.LOG", 2048);
  };
  long clean_calls = 0;
  {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log}});
    clean_calls = run(dir.path(), "y", 0).calls;
  }
  int absent = 0, over = 0;
  for (long moment = 1; moment < clean_calls; moment += 3) {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log}});
    ASSERT_TRUE(run(dir.path(), "y", moment).vanished);
    const Entries killed = testing::Snapshot(dir.path());
    if (killed.count(kRecord) == 0 || killed.count("SCAN.OLD") == 0) continue;
    const DecodedRunRecord record = DecodeRunRecord(killed.at(kRecord));
    ASSERT_EQ(record.kind, DecodedRunRecord::Kind::kValid);
    if (record.facts.temporaries.empty()) continue;
    const std::string name = record.facts.temporaries.front();
    SCOPED_TRACE("killed at call " + std::to_string(moment) + ", a file put as " + name);
    ++(killed.count(name) != 0 ? over : absent);
    testing::WriteFile(dir / "planted", planted);
    fs::rename(dir / "planted", dir / name);
    const Ran ran = run(dir.path(), "n", 0);
    const Entries after = testing::Snapshot(dir.path());
    ASSERT_TRUE(after.count(name) != 0) << "the file put there is gone";
    EXPECT_TRUE(faults::SameBytes(after.at(name), planted));
    ASSERT_FALSE(ran.diagnostics.empty());
    if (ran.exit_code == 0) {
      EXPECT_TRUE(faults::SameBytes(after.at("SCAN.LOG"), log));
      EXPECT_NE(ran.diagnostics[0].find("; " + name), std::string::npos) << ran.diagnostics[0];
    } else {
      // Only when the log's name holds a new log the record does not name.
      EXPECT_EQ(ran.exit_code, 2);
      EXPECT_FALSE(record.facts.Made("SCAN.LOG"));
    }
  }
  EXPECT_GT(absent + over, 5);
  std::printf("%d files put where the run had deleted its temporary file, %d in place of one\n",
              absent, over);
}

// A run killed after it created a file (an output, or a temporary file of a
// run in slices) and before it wrote down who that file is leaves it empty
// under a name the record gave just before: the next run deletes it as the
// run's own and puts the set back as usual. An empty file that the run
// cannot show to be its own (another user's, one others may write to, or
// one older than the record) is left, and said to be one that could not be
// shown to be the run's, not one it did not make.
TEST_F(RunRecordTest, AFileTheKilledRunMadeButHadNotWrittenDownIsItsOwn) {
  const std::string log = faults::MakeLog(300, 200, 300);
  enum class Change { kNone, kOthers, kWritable, kOlder, kFresh };
  struct Case {
    const char* label;
    std::string target;  // "temp": a temporary file
    Change change;
    std::string said;  // empty: the set put back as usual; TEMP for the temporary file
  };
  const std::string unproven = " could not be shown to be a file that run made (" + kRecord +
                               " has no line for it), and was left as it is; ";
  // The index is made before the new log, and written down.
  const std::string new_log_left =
      kRecord +
      " records a run that did not finish, and SCAN.OLD is the log it moved aside, but "
      "SCAN.LOG could not be shown to be the new log that run made (" +
      kRecord +
      " has no line for it): nothing was changed; to put the set back, move SCAN.LOG to another "
      "name (it could not be shown to be that run's), delete SCAN.TRE, rename SCAN.OLD"
      " to SCAN.LOG, then delete " +
      kRecord + "; or move SCAN.LOG away and run again";
  const std::string tree_left = kRecovered + "; SCAN.TRE" + unproven +
                                "converting would delete it, so nothing more was done: move it "
                                "away, then run again";
  const std::string temp_left =
      kRecovered + "; TEMP" + unproven + "delete TEMP yourself unless it holds something you need";
  const Case cases[] = {
      // No telling the run's empty new log from a fresh log started since.
      {"the new log", "SCAN.LOG", Change::kNone, new_log_left},
      {"the index", "SCAN.TRE", Change::kNone, ""},
      {"the repeats", "SCAN.DUP", Change::kNone, ""},
      {"a temporary file", "temp", Change::kNone, ""},
      {"the new log, another user's", "SCAN.LOG", Change::kOthers, new_log_left},
      {"the index, writable by others", "SCAN.TRE", Change::kWritable, tree_left},
      {"the index, older than the record", "SCAN.TRE", Change::kOlder, tree_left},
      {"a temporary file, another user's", "temp", Change::kOthers, temp_left},
      {"the new log, a fresh one started since", "SCAN.LOG", Change::kFresh, new_log_left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::uint64_t memory = c.target == "temp" ? 2048 : 0;
    // Killed at the first moment that leaves the file made and not written down.
    testing::TempDir dir;
    std::string target;
    for (long moment = 1; target.empty(); ++moment) {
      for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
      Restore(dir.path(), {{"SCAN.LOG", log}, {kTwin, kTwinBytes}});
      const Ran killed = RunIn(dir.path(), "y", moment, "SCAN.LOG", memory);
      ASSERT_TRUE(killed.vanished) << "no kill left the file made and not written down";
      const Entries files = testing::Snapshot(dir.path());
      if (files.count(kRecord) == 0) continue;
      const DecodedRunRecord record = DecodeRunRecord(files.at(kRecord));
      if (record.kind != DecodedRunRecord::Kind::kValid) continue;  // killed as it wrote it
      for (const auto& [name, bytes] : files) {
        const bool wanted = c.target == "temp" ? name.ends_with(".TMP") : name == c.target;
        if (wanted && files.count("SCAN.OLD") != 0 && !record.facts.Made(name)) target = name;
      }
    }
    SCOPED_TRACE(target);
    ASSERT_EQ(fs::file_size(dir / target), 0u);
    switch (c.change) {
      case Change::kNone:
        break;
      case Change::kOthers:
        ASSERT_EQ(chown((dir / target).c_str(), 12345, 12345), 0);
        break;
      case Change::kWritable:
        ASSERT_EQ(chmod((dir / target).c_str(), 0666), 0);
        break;
      case Change::kFresh:
        // Another empty file under the name, made since the kill: a fresh
        // log that the user's scanner started, and may hold open.
        fs::remove(dir / target);
        testing::WriteFile(dir / target, "");
        break;
      case Change::kOlder: {
        // The record made anew, after the file: where birth times are
        // kept, the file was there before the run began.
        const std::string bytes = testing::ReadFile(dir / kRecord);
        fs::remove(dir / kRecord);
        testing::WriteFile(dir / kRecord, bytes);
        ASSERT_EQ(chmod((dir / kRecord).c_str(), 0600), 0);
        PosixFileSystem posix;
        FileSystem::FileId id;
        ASSERT_EQ(posix.IdentifyEntry((dir / kRecord).string(), &id), 0);
        if (id.born_ns == 0) continue;  // no birth times here: nothing tells the two apart
        break;
      }
    }
    const Entries killed = testing::Snapshot(dir.path());
    std::string said = c.said;
    for (std::size_t at; (at = said.find("TEMP")) != std::string::npos;) {
      said.replace(at, 4, target);
    }
    const Ran ran = RunIn(dir.path(), "n", 0, "SCAN.LOG", memory);
    const Entries after = testing::Snapshot(dir.path());
    if (said.empty()) {
      EXPECT_EQ(ran.exit_code, 0);
      EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kRecovered});
      EXPECT_TRUE(testing::SameEntries(after, Entries{{"SCAN.LOG", log}, {kTwin, kTwinBytes}}));
      continue;
    }
    EXPECT_EQ(ran.exit_code, c.target == "temp" ? 0 : 2);
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{said});
    ASSERT_EQ(after.count(target), 1u)
        << "the file that could not be shown to be the run's is left";
    if (c.target == "SCAN.LOG") {
      EXPECT_TRUE(testing::SameEntries(after, killed));
    } else {
      EXPECT_TRUE(testing::SameEntries(
          after, Entries{{"SCAN.LOG", log}, {kTwin, kTwinBytes}, {target, ""}}));
    }
  }
}

// A file the killed run made that cannot be deleted (made read-only since;
// root as well is refused by its mode bits): it no longer keeps the log from
// its name. The log gets its name back, the record goes, the file is left
// and named, and the run stops there with what to do, which a conversion
// would otherwise fail on; once the file is deleted as said, a run converts
// as usual. Only the new log under the log's own name keeps the log aside
// (the rename would need its name): then the advice says to delete it, and
// the next run finishes. The same for a temporary file of a run in slices.
TEST_F(RunRecordTest, AFileTheKilledRunMadeThatCannotBeDeletedDoesNotKeepTheLogAside) {
  const std::string log = faults::MakeLog(300, 200, 300);
  struct Case {
    const char* label;
    std::uint64_t memory;             // 0: the literal engine
    std::vector<std::string> locked;  // made read-only after the kill; "temp": a temporary file
    std::string said;                 // with TEMP for the temporary file's name
  };
  const std::string back =
      "a run of SCAN.LOG was killed before it finished; SCAN.LOG is back "
      "under its own name, but ";
  const Case cases[] = {
      {"SCAN.DUP",
       0,
       {"SCAN.DUP"},
       back + "SCAN.DUP (error 75), which it made, could not be deleted, and was left; nothing "
              "more was done: delete SCAN.DUP by hand, then run again"},
      {"SCAN.TRE and SCAN.DUP",
       0,
       {"SCAN.TRE", "SCAN.DUP"},
       back + "SCAN.TRE (error 75) and SCAN.DUP (error 75), which it made, could not be deleted, "
              "and were left; nothing more was done: delete SCAN.TRE and SCAN.DUP by hand, then "
              "run again"},
      {"a temporary file",
       2048,
       {"temp"},
       back + "TEMP (error 75), which it made, could not be deleted, and was left; nothing more "
              "was done: delete TEMP by hand, then run again"},
      {"the new log",
       0,
       {"SCAN.LOG"},
       "a run of SCAN.LOG was killed before it finished, and putting the disk back failed "
       "(deleting SCAN.LOG failed with error 75): the log is safe in SCAN.OLD; SCAN.LOG is the "
       "new log that run made of its records: delete it by hand, then run again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = [&](const fs::path& dir, const std::string& answer, long vanish_at) {
      return RunIn(dir, answer, vanish_at, "SCAN.LOG", c.memory);
    };
    long clean_calls = 0;
    {
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.LOG", log}});
      clean_calls = run(dir.path(), "y", 0).calls;
    }
    // Killed once the record names every file the case makes read-only.
    bool found = false;
    for (long moment = clean_calls / 3; moment < clean_calls && !found; ++moment) {
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.LOG", log}});
      ASSERT_TRUE(run(dir.path(), "y", moment).vanished);
      const Entries killed = testing::Snapshot(dir.path());
      if (killed.count(kRecord) == 0) continue;
      const DecodedRunRecord record = DecodeRunRecord(killed.at(kRecord));
      ASSERT_EQ(record.kind, DecodedRunRecord::Kind::kValid);
      std::string temporary;
      for (const MadeFile& made : record.facts.made) {
        if (made.entry.ends_with(".TMP") && killed.count(made.entry) != 0) temporary = made.entry;
      }
      std::vector<std::string> locked;
      for (const std::string& name : c.locked) locked.push_back(name == "temp" ? temporary : name);
      if (!std::all_of(locked.begin(), locked.end(), [&](const std::string& name) {
            return !name.empty() && killed.count(name) != 0 && record.facts.Made(name) != nullptr;
          })) {
        continue;
      }
      found = true;
      SCOPED_TRACE("killed at call " + std::to_string(moment));
      for (const std::string& name : locked) {
        ASSERT_EQ(chmod((dir / name).c_str(), 0444), 0);
      }
      std::string said = c.said;
      for (std::size_t at; (at = said.find("TEMP")) != std::string::npos;) {
        said.replace(at, 4, temporary);
      }
      const Ran ran = run(dir.path(), "n", 0);
      EXPECT_EQ(ran.exit_code, 2);
      EXPECT_EQ(ran.diagnostics, std::vector<std::string>{said});
      Entries after = testing::Snapshot(dir.path());
      for (const std::string& name : locked) {
        ASSERT_EQ(after.count(name), 1u) << name << " is left";
        EXPECT_TRUE(faults::SameBytes(after.at(name), killed.at(name)));
      }
      const bool new_log = locked.front() == "SCAN.LOG";
      EXPECT_EQ(after.count(kRecord), new_log ? 1u : 0u);
      if (!new_log) {
        EXPECT_TRUE(faults::SameBytes(after.at("SCAN.LOG"), log));
      }
      // Run again as it is: the new log's case stops as before, changing
      // nothing; the others are an ordinary run, which leaves the read-only
      // file and never loses the log.
      const Entries stopped = testing::Snapshot(dir.path());
      if (new_log) {
        const Ran again = run(dir.path(), "y", 0);
        EXPECT_EQ(again.diagnostics, std::vector<std::string>{said});
        EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), stopped));
      } else {
        testing::TempDir copy;
        Restore(copy.path(), stopped);
        for (const std::string& name : locked) {
          ASSERT_EQ(chmod((copy / name).c_str(), 0444), 0);
        }
        static_cast<void>(run(copy.path(), "y", 0));
        const Entries now = testing::Snapshot(copy.path());
        EXPECT_EQ(now.count(kRecord), 0u);
        const auto holds_log = [&](const std::string& name) {
          return now.count(name) != 0 && faults::SameBytes(now.at(name), log);
        };
        EXPECT_TRUE(holds_log("SCAN.LOG") || holds_log("SCAN.OLD"));
        for (const std::string& name : locked) EXPECT_EQ(now.count(name), 1u) << name;
      }
      // Done as the advice says, then run again: the whole log converted.
      for (const std::string& name : locked) fs::remove(dir / name);
      const Ran last = run(dir.path(), "y", 0);
      EXPECT_EQ(last.exit_code, 0);
      after = testing::Snapshot(dir.path());
      const faults::Conversion clean = faults::Convert(log);
      EXPECT_TRUE(testing::SameEntries(after, Entries{{"SCAN.DUP", clean.dups},
                                                      {"SCAN.LOG", clean.new_log},
                                                      {"SCAN.OLD", log},
                                                      {"SCAN.TRE", clean.tree}}));
    }
    EXPECT_TRUE(found) << "no kill left every file of the case made and written down";
  }
}

// The record holds plain entry names, compared within the folder that the
// rerun's own command line leads to: a run killed as a full path is put back
// by one typed from inside the folder, and the other way round; and so is a
// run killed as "SCAN.LOG" by one typed with "./" (whose base name, cut at
// the period of "./", derives other outputs, as its warning says).
TEST_F(RunRecordTest, ARunKilledUnderOneSpellingOfItsPathIsPutBackUnderAnother) {
  testing::TempDir probe;
  Restore(probe.path(), {{"SCAN.LOG", log_}});
  const long moment = RunIn(probe.path(), "y").calls / 2;
  testing::TempDir dir;
  const std::string full = testing::Utf8Name(dir.path()) + "/SCAN.LOG";
  const std::string dotted = testing::Utf8Name(dir.path()) + "/./SCAN.LOG";
  const std::pair<std::string, std::string> spellings[] = {
      {full, "SCAN.LOG"}, {"SCAN.LOG", full}, {"SCAN.LOG", "./SCAN.LOG"}, {"SCAN.LOG", dotted}};
  for (const auto& [killed_as, rerun_as] : spellings) {
    SCOPED_TRACE("killed as " + killed_as + ", run again as " + rerun_as);
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    ASSERT_TRUE(RunIn(dir.path(), "y", moment, killed_as).vanished);
    ASSERT_EQ(testing::Snapshot(dir.path()).count(kRecord), 1u);
    const Ran ran = RunIn(dir.path(), "n", 0, rerun_as);
    EXPECT_EQ(ran.exit_code, 0);
    const bool cut = rerun_as.find("./") != std::string::npos;
    ASSERT_EQ(ran.diagnostics.size(), cut ? 2u : 1u);
    EXPECT_NE(ran.diagnostics[0].find("was killed before it finished"), std::string::npos)
        << ran.diagnostics[0];
    if (cut) {
      EXPECT_TRUE(ran.diagnostics[1].starts_with("warning: the base name of "))
          << ran.diagnostics[1];
    }
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                     Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
  }
}

// A log whose name on disk is not in capitals: the new log is created under
// that name, and a run killed once it exists is put back by the next one,
// which deletes it and gives the log that name back. On POSIX a colon and a
// backslash are bytes of a name like any other, not folder separators, and
// a control byte may be one too: the record that names it is this run's own.
TEST_F(RunRecordTest, AKilledRunOfALogNamedInSmallLettersIsPutBackUnderThatName) {
  for (const std::string name : {"scan.log", "scan-12:30.log", "scan\\x.log", "scan\x01.log"}) {
    SCOPED_TRACE(name);
    const std::string base = UpperCase(name.substr(0, name.find('.')));
    long clean_calls = 0;
    {
      testing::TempDir dir;
      Restore(dir.path(), {{name, log_}});
      const Ran ran = RunIn(dir.path(), "y", 0, name);
      ASSERT_EQ(ran.exit_code, 0);
      EXPECT_EQ(testing::Snapshot(dir.path()), (Entries{{base + ".DUP", clean_.dups},
                                                        {base + ".OLD", log_},
                                                        {base + ".TRE", clean_.tree},
                                                        {name, clean_.new_log}}));
      clean_calls = ran.calls;
    }
    for (const long moment : {clean_calls / 2, clean_calls - 1}) {
      SCOPED_TRACE("killed at call " + std::to_string(moment) + " of " +
                   std::to_string(clean_calls));
      testing::TempDir dir;
      Restore(dir.path(), {{name, log_}});
      ASSERT_TRUE(RunIn(dir.path(), "y", moment, name).vanished);
      const Entries killed = testing::Snapshot(dir.path());
      ASSERT_EQ(killed.count(name), 1u) << "killed once the new log exists";
      const Ran ran = RunIn(dir.path(), "n", 0, name);
      EXPECT_EQ(ran.exit_code, 0);
      EXPECT_EQ(ran.diagnostics,
                std::vector<std::string>{"a run of " + name +
                                         " was killed before it finished; its outputs are "
                                         "deleted and " +
                                         name + " is back under its own name"});
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), Entries{{name, log_}}));
    }
  }
}

// A run of scan.log typed as SCAN.LOG, killed once it had moved the log
// aside and before it made the new log; meanwhile someone adds Scan.Log. The
// next run puts scan.log back under its own name, and then two entries match
// SCAN.LOG, none spelled so: it converts neither, as it cannot tell which
// one was meant.
TEST_F(RunRecordTest, ALogPutBackBesideAnEntryOfAnotherCaseIsNotTakenForEither) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  long clean_calls = 0;
  {
    testing::TempDir dir;
    Restore(dir.path(), {{"scan.log", log_}});
    clean_calls = RunIn(dir.path(), "y").calls;
  }
  testing::TempDir dir;
  bool moved_only = false;
  for (long moment = 1; moment < clean_calls && !moved_only; ++moment) {
    fs::remove_all(dir.path());
    fs::create_directory(dir.path());
    Restore(dir.path(), {{"scan.log", log_}});
    ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
    const Entries killed = testing::Snapshot(dir.path());
    moved_only = killed.count("SCAN.OLD") == 1 && killed.count("scan.log") == 0;
  }
  ASSERT_TRUE(moved_only) << "no moment between the log's move and the new log";
  Restore(dir.path(), {{kTwin, kTwinBytes}});
  const Ran ran = RunIn(dir.path(), "y");
  EXPECT_EQ(ran.exit_code, 1);
  EXPECT_TRUE(ran.console.ends_with("Log file: SCAN.LOG doesn't exist!\n")) << ran.console;
  ASSERT_EQ(ran.diagnostics.size(), 2u);
  EXPECT_EQ(ran.diagnostics[0],
            "a run of scan.log was killed before it finished; its outputs are deleted and "
            "scan.log is back under its own name");
  EXPECT_TRUE(
      ran.diagnostics[1].starts_with("SCAN.LOG is spelled so by nothing there, and 2 "
                                     "entries match it but for letter case (Scan.Log, "
                                     "scan.log)"))
      << ran.diagnostics[1];
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                   Entries{{"scan.log", log_}, {kTwin, kTwinBytes}}));
}

// A run of data/scan.log killed with a folder DATA beside data (another
// set, converted where it lies): the killed run worked in data alone, and
// the next run puts data back, whatever the moment of the kill; DATA takes
// no part in either.
TEST_F(RunRecordTest, AKilledRunIsPutBackInTheFolderTypedNotInOneSpelledInCapitals) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  const std::string other = faults::MakeLog(30, 10, 5);
  const auto lay = [&](const fs::path& dir) {
    fs::create_directory(dir / "DATA");
    testing::WriteFile(dir / "DATA" / "scan.log", other);
    EXPECT_EQ(RunIn(dir, "y", 0, "DATA/scan.log").exit_code, 0);
    fs::create_directory(dir / "data");
    testing::WriteFile(dir / "data" / "scan.log", log_);
  };
  // Everything in DATA, as the snapshot of the whole folder names it.
  const auto in_capitals = [](const Entries& all) {
    Entries part;
    for (const auto& [name, bytes] : all) {
      if (name.starts_with("DATA")) part[name] = bytes;
    }
    return part;
  };
  long clean_calls = 0;
  {
    testing::TempDir dir;
    lay(dir.path());
    const Entries other_set = in_capitals(testing::Snapshot(dir.path()));
    const Ran ran = RunIn(dir.path(), "y", 0, "data/scan.log");
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path() / "data"),
                                     Entries{{"SCAN.DUP", clean_.dups},
                                             {"SCAN.OLD", log_},
                                             {"SCAN.TRE", clean_.tree},
                                             {"scan.log", clean_.new_log}}));
    EXPECT_TRUE(testing::SameEntries(in_capitals(testing::Snapshot(dir.path())), other_set));
    clean_calls = ran.calls;
  }
  for (const long moment : {clean_calls / 2, clean_calls - 1}) {
    SCOPED_TRACE("killed at call " + std::to_string(moment) + " of " + std::to_string(clean_calls));
    testing::TempDir dir;
    lay(dir.path());
    const Entries other_set = in_capitals(testing::Snapshot(dir.path()));
    ASSERT_TRUE(RunIn(dir.path(), "y", moment, "data/scan.log").vanished);
    EXPECT_EQ(testing::Snapshot(dir.path() / "data").count(kRecord), 1u);
    EXPECT_TRUE(testing::SameEntries(in_capitals(testing::Snapshot(dir.path())), other_set));
    const Ran ran = RunIn(dir.path(), "n", 0, "data/scan.log");
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_EQ(ran.diagnostics,
              std::vector<std::string>{"a run of data/scan.log was killed before it finished; its "
                                       "outputs are deleted and data/scan.log is back under its "
                                       "own name"});
    EXPECT_TRUE(
        testing::SameEntries(testing::Snapshot(dir.path() / "data"), Entries{{"scan.log", log_}}));
    EXPECT_TRUE(testing::SameEntries(in_capitals(testing::Snapshot(dir.path())), other_set));
  }
}

// Every file a run opens, creates, looks at by name, deletes or renames, in
// every mode, is named in the folder typed, data, and never in DATA beside
// it (another set, converted where it lies), which is left as it was: the
// outputs, the run record and the temporary files of an index or a check in
// slices alike.
TEST_F(RunRecordTest, EveryFileOfAnyModeIsNamedInTheFolderTyped) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  const std::string log = faults::MakeLog(300, 200, 300);
  struct Mode {
    const char* what;
    std::vector<std::string> args;
    bool converted;  // whether data holds a converted set first
  };
  const Mode modes[] = {
      {"a conversion", {"-y", "data/scan.log"}, false},
      {"a conversion in slices", {"-y", "--memory", "2K", "data/scan.log"}, false},
      {"a dry run", {"-n", "data/scan.log"}, false},
      {"a conversion of a converted set", {"-y", "data/scan.log"}, true},
      {"--check", {"--check", "data/scan.log"}, true},
      {"--check in slices", {"--check", "--memory", "2K", "data/scan.log"}, true},
      {"--undo", {"--undo", "-y", "data/scan.log"}, true},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    testing::TempDir dir;
    fs::create_directory(dir.path() / "DATA");
    testing::WriteFile(dir.path() / "DATA" / "scan.log", log_);
    ASSERT_EQ(RunIn(dir.path(), "y", 0, "DATA/scan.log").exit_code, 0);
    const Entries other_set = testing::Snapshot(dir.path() / "DATA");
    fs::create_directory(dir.path() / "data");
    testing::WriteFile(dir.path() / "data" / "scan.log", log);
    if (mode.converted) {
      ASSERT_EQ(RunIn(dir.path(), "y", 0, "data/scan.log").exit_code, 0);
    }

    testing::ScopedChdir cd(dir.path());
    PosixFileSystem posix;
    FaultyFileSystem faulty(posix);
    faulty.RecordCalls();
    testing::FakeServices fakes("y");
    Platform platform = fakes.On(faulty);
    EXPECT_EQ(RunProgram(mode.args, platform), 0) << fakes.console.output;
    std::size_t named = 0;
    for (const FaultyFileSystem::Call& call : faulty.RecordedCalls()) {
      if (call.open != 0 && call.open != FaultyFileSystem::kByName) continue;  // by handle
      std::string_view names = call.name;
      while (!names.empty()) {
        const std::size_t cut = std::min(names.find('>'), names.size());
        EXPECT_TRUE(names.substr(0, cut).starts_with("data/")) << names.substr(0, cut);
        ++named;
        names.remove_prefix(std::min(cut + 1, names.size()));
      }
    }
    EXPECT_GT(named, 0u);
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path() / "DATA"), other_set));
  }
}

// Records that cannot be acted on: the run says what is wrong and what to
// do, ends with exit code 2 before its banner, and changes nothing. Names a
// record gives are never acted on: only the names this run derives, and only
// when the record gives exactly those as plain entries of its folder. The
// record must be the user's own, and SCAN.OLD the very file it moved aside.
TEST_F(RunRecordTest, ARecordThatDoesNotMatchOrIsNotOursChangesNothing) {
  const std::string partial = log_.substr(0, 140);
  struct Case {
    const char* label;
    Entries disk;
    // The record, made once the disk is laid: from who SCAN.OLD is.
    std::function<std::string(const RecordedFile& old)> record;
    std::function<void(const fs::path& dir)> also;  // done to the disk then
    std::string said;                               // the start of the one line on the diagnostics
  };
  const std::string mismatch = kRecord + " records a run that did not finish, but ";
  const Entries moved{{"SCAN.OLD", log_}, {"SCAN.LOG", partial}};
  auto names = [](std::string log, std::string old) {
    return [log, old](const RecordedFile& file) { return EncodeRunRecord({log, old, file, file}); };
  };
  auto fixed = [](std::string bytes) { return [bytes](const RecordedFile&) { return bytes; }; };
  auto none = [](const fs::path&) {};
  const Case cases[] = {
      {"foreign file",
       {{"SCAN.LOG", log_}},
       fixed("my own notes\n"),
       none,
       kRecord + " is not a record of DupSweep"},
      {"directory",
       {{"SCAN.LOG", log_}},
       nullptr,
       [](const fs::path& dir) { fs::create_directory(dir / kRecord); },
       kRecord + " cannot be read"},
      {"another file as SCAN.OLD", moved,
       [](const RecordedFile& file) {
         RecordedFile other = file;
         ++other.inode;
         return EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", other, other});
       },
       none, mismatch + "SCAN.OLD is not the file that run moved aside"},
      {"SCAN.OLD changed since", moved,
       [](const RecordedFile& file) {
         RecordedFile shorter = file;
         shorter.size -= 70;
         return EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", shorter, shorter});
       },
       none,
       kRecord + " records a run that did not finish, and SCAN.OLD is the log it moved aside, "
                 "but the log has changed since (2800 bytes, not 2730)"},
      {"SCAN.OLD touched since", moved,
       [](const RecordedFile& file) {
         RecordedFile earlier = file;
         earlier.mtime_ns -= 1000000000;
         return EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", earlier, earlier});
       },
       none,
       kRecord + " records a run that did not finish, and SCAN.OLD is the log it moved aside, "
                 "but the log has changed since (the same 2800 bytes, but its modification time "
                 "is not the one recorded)"},
      {"damaged", moved, fixed(kCutInsideItsMovedLine), none, mismatch + "it is damaged"},
      {"a line of no record after its first", moved, fixed(kLineOfNoRecord), none,
       mismatch + "it is damaged"},
      {"cut short, another user's", moved, fixed(""),
       [](const fs::path& dir) { ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0); },
       kRecord + " belongs to another user, so it is not taken for a record of your own run, and "
                 "it was cut short"},
      {"cut short, writable by others", moved, fixed("DupSweep run record 2\nlog 8:SC"),
       [](const fs::path& dir) { ASSERT_EQ(chmod((dir / kRecord).c_str(), 0666), 0); },
       kRecord + " can be written by other users"},
      {"an older version's", moved,
       fixed("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n"), none,
       kRecord + " was written by an older DupSweep"},
      {"an older version's, under its own name", moved, nullptr,
       [](const fs::path& dir) {
         testing::WriteFile(dir / "SCAN-DUPSWEEP.RUN",
                            "DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n");
       },
       "SCAN-DUPSWEEP.RUN was left by an older DupSweep"},
      {"another folder's", moved, names("WORK/SCAN.LOG", "WORK/SCAN.OLD"), none,
       mismatch + "of another log"},
      {"through a folder", moved, names("SCAN.D/VICTIM", "SCAN.OLD"),
       [](const fs::path& dir) {
         fs::create_directory(dir / "REAL");
         testing::WriteFile(dir / "REAL" / "VICTIM", "the user's own file\n");
         fs::create_directory_symlink("REAL", dir / "SCAN.D");
       },
       mismatch + "of another log"},
      {"through '..'", moved, names("../SCAN.LOG", "SCAN.OLD"), none, mismatch + "of another log"},
      {"absolute", moved, names("/tmp/SCAN.LOG", "/tmp/SCAN.OLD"), none,
       mismatch + "of another log"},
      {"a pattern as the log", moved, names("SCAN.L*", "SCAN.OLD"), none,
       mismatch + "of another log"},
      {"a pattern as SCAN.OLD", moved, names("SCAN.LOG", "SCAN.*"), none,
       mismatch + "of another log"},
      {"a control byte", moved, names("SCAN.LOG\x1B", "SCAN.OLD"), none,
       mismatch + "of another log"},
      {"another log of the folder", moved, names("OTHER.LOG", "SCAN.OLD"), none,
       mismatch + "of another log"},
      {"another user's", moved, names("SCAN.LOG", "SCAN.OLD"),
       [](const fs::path& dir) { ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0); },
       kRecord + " belongs to another user"},
      {"writable by others", moved, names("SCAN.LOG", "SCAN.OLD"),
       [](const fs::path& dir) { ASSERT_EQ(chmod((dir / kRecord).c_str(), 0666), 0); },
       kRecord + " can be written by other users"},
      {"a link to a record", moved, nullptr,
       [&](const fs::path& dir) {
         testing::WriteFile(dir / "elsewhere",
                            EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", WhoIs(dir / "SCAN.OLD"),
                                             WhoIs(dir / "SCAN.OLD")}));
         fs::create_symlink("elsewhere", dir / kRecord);
       },
       kRecord + " is a link (DupSweep never makes one, and does not follow it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), c.disk);
    if (c.record) {
      const RecordedFile old =
          c.disk.count("SCAN.OLD") != 0 ? WhoIs(dir / "SCAN.OLD") : RecordedFile{};
      testing::WriteFile(dir / kRecord, WrittenHere(dir.path(), c.record(old)));
    }
    c.also(dir.path());
    const Entries before = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.console, "") << "stopped before the banner";
    ASSERT_EQ(ran.diagnostics.size(), 1u);
    EXPECT_TRUE(ran.diagnostics[0].starts_with(c.said)) << ran.diagnostics[0];
    // No advice has the user delete the record while SCAN.OLD may hold the
    // only copy of the log.
    if (c.disk.count("SCAN.OLD") != 0) {
      EXPECT_EQ(ran.diagnostics[0].find("delete " + kRecord + " and run again"), std::string::npos)
          << ran.diagnostics[0];
    }
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
  }
}

// A file under the record's name that is not a record stops every run, as
// the run cannot keep its record there. Its advice must be one the user can
// follow: another user's file is one the user may not move (a sticky
// folder), so the advice says whose it is and whom to ask; the user's own is
// moved away. The check says the same.
TEST_F(RunRecordTest, AFileUnderTheRecordsNameThatIsNoRecordGetsAdviceTheUserCanFollow) {
  const std::string why = kRecord +
                          " is not a record of DupSweep, which keeps the record of a run under "
                          "this name";
  const std::string own = why + ": nothing was changed; move the file away, then run again";
  const std::string others = why +
                             ": nothing was changed; it belongs to another user, so you may not "
                             "be allowed to move it: ask that user or the folder's owner to move "
                             "it away, then run again";
  struct Case {
    const char* label;
    Entries disk;
    bool others;
    std::string said;
  };
  const Case cases[] = {
      {"the user's own notes", {{"SCAN.LOG", log_}}, false, own},
      {"another user's notes", {{"SCAN.LOG", log_}}, true, others},
      {"another user's notes beside a converted set",
       {{"SCAN.LOG", clean_.new_log},
        {"SCAN.OLD", log_},
        {"SCAN.TRE", clean_.tree},
        {"SCAN.DUP", clean_.dups}},
       true,
       others},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), c.disk);
    testing::WriteFile(dir / kRecord, "my notes\n");
    if (c.others) {
      ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0);
    }
    const Entries before = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.console, "");
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{c.said});
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
    if (c.disk.count("SCAN.OLD") == 0) continue;
    testing::ScopedChdir cd(dir.path());
    PosixFileSystem posix;
    testing::FakeInterrupts interrupts;
    const CheckResult checked = CheckConvertedSet(posix, interrupts, "SCAN.LOG");
    EXPECT_EQ(checked.verdict, CheckResult::Verdict::kUnreadable);
    const std::string advice = c.said.substr(c.said.find("nothing was changed; ") + 21);
    EXPECT_TRUE(checked.problem.ends_with(advice)) << checked.problem;
  }
}

// A FIFO, a folder, a link (that leads nowhere, or to a record) or a file
// the user may not read under the record's name stops every run, as the run
// keeps its record under that name: the message says whose it is and what
// the user can do. Another user's must be moved by that user or the
// folder's owner (a sticky folder lets nobody else move it); the user's own
// FIFO, folder or link, which holds no record, the user moves away; the
// user's own unreadable file may be the only record of a killed run of his,
// so it is to be made readable, never moved away. No FIFO is ever opened,
// nor what a link leads to, and nothing changes; --check gives the same
// advice.
TEST_F(RunRecordTest, AThingUnderTheRecordsNameThatCannotBeReadSaysWhoseItIsAndWhatToDo) {
  const std::string keeps =
      "DupSweep keeps the record of a run under this name: nothing was "
      "changed; ";
  const std::string no_file =
      kRecord +
      " cannot be read, as it is no ordinary file (a folder, a FIFO, a device or the "
      "like); " +
      keeps;
  const std::string unreadable = kRecord + " cannot be read (error 75); " + keeps;
  const std::string link =
      kRecord + " is a link (DupSweep never makes one, and does not follow it); " + keeps;
  const std::string others =
      "it belongs to another user, so you may not be allowed to move it: ask that user or the "
      "folder's owner to move it away, then run again";
  const std::string own_unreadable =
      "it is your own, and it may be the record of a run of yours: make it readable to you (move "
      "or delete nothing), then run again";
  enum class Thing { kFifo, kFolder, kUnreadable, kLinkNowhere, kLinkToARecord };
  struct Case {
    const char* label;
    Thing thing;
    bool others;
    std::string said;
  };
  const Case cases[] = {
      {"another user's FIFO", Thing::kFifo, true, no_file + others},
      {"the user's own FIFO", Thing::kFifo, false, no_file + "move it away, then run again"},
      {"another user's folder", Thing::kFolder, true, no_file + others},
      {"the user's own folder", Thing::kFolder, false, no_file + "move it away, then run again"},
      {"another user's unreadable file", Thing::kUnreadable, true, unreadable + others},
      {"the user's own unreadable file", Thing::kUnreadable, false, unreadable + own_unreadable},
      {"another user's link that leads nowhere", Thing::kLinkNowhere, true, link + others},
      {"the user's own link that leads nowhere", Thing::kLinkNowhere, false,
       link + "move it away, then run again"},
      {"another user's link to a record", Thing::kLinkToARecord, true, link + others},
      {"the user's own link to a record", Thing::kLinkToARecord, false,
       link + "what it leads to may be the record of a run of yours: put that very file in the "
              "link's place if it is, or move the link away if it is not (move or delete nothing "
              "else), then run again"},
  };
  const Entries set{{"SCAN.DUP", clean_.dups},
                    {"SCAN.LOG", clean_.new_log},
                    {"SCAN.OLD", log_},
                    {"SCAN.TRE", clean_.tree}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), set);
    const fs::path planted = dir / kRecord;
    // What a link leads to: a record of the user's own that names this set.
    testing::TempDir elsewhere;
    const fs::path target = elsewhere / kRecord;
    switch (c.thing) {
      case Thing::kFifo:
        ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
        break;
      case Thing::kFolder:
        fs::create_directory(planted);
        break;
      case Thing::kUnreadable:
        testing::WriteFile(planted, EncodeRunRecord({"SCAN.LOG", "SCAN.OLD",
                                                     WhoIs(dir / "SCAN.OLD"), std::nullopt}));
        ASSERT_EQ(chmod(planted.c_str(), 0), 0);
        break;
      case Thing::kLinkNowhere:
        fs::create_symlink(target, planted);
        break;
      case Thing::kLinkToARecord:
        testing::WriteFile(target, EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", WhoIs(dir / "SCAN.OLD"),
                                                    std::nullopt}));
        ASSERT_EQ(chmod(target.c_str(), 0600), 0);
        fs::create_symlink(target, planted);
        break;
    }
    const bool is_link = c.thing == Thing::kLinkNowhere || c.thing == Thing::kLinkToARecord;
    FileSystem::FileId target_id;
    if (c.thing == Thing::kLinkToARecord) {
      ASSERT_EQ(PosixFileSystem().IdentifyEntry(target.string(), &target_id), 0);
    }
    if (c.others) {
      ASSERT_EQ(lchown(planted.c_str(), 12345, 12345), 0);
    }
    FileSystem::FileId planted_id;
    PosixFileSystem posix;
    ASSERT_EQ(posix.IdentifyEntry(planted.string(), &planted_id), 0);
    // Mode 0 keeps every user but root from reading the file; root, who
    // runs the tests in CI, is refused as the system refuses the others.
    const auto unreadable_to_all = [&](FaultyFileSystem& faulty) {
      faulty.BeforeOpening([&](std::string_view name) {
        return c.thing == Thing::kUnreadable && name == kRecord ? EACCES : 0;
      });
    };
    for (const char* answer : {"y", "n"}) {
      SCOPED_TRACE(answer);
      const Ran ran = RunIn(dir.path(), answer, 0, "SCAN.LOG", 0, 0, unreadable_to_all);
      EXPECT_EQ(ran.exit_code, 2);
      EXPECT_EQ(ran.console, "");
      EXPECT_EQ(ran.diagnostics, std::vector<std::string>{c.said});
      for (const FileSystem::FileId& opened : ran.opened) {
        EXPECT_FALSE(c.thing == Thing::kFifo && opened.SameFile(planted_id))
            << "the FIFO was opened";
        EXPECT_FALSE(c.thing == Thing::kLinkToARecord && opened.SameFile(target_id))
            << "the file the link leads to was opened";
      }
      EXPECT_EQ(fs::exists(target), c.thing == Thing::kLinkToARecord)
          << "a file was made where the link leads";
      for (const auto& [name, bytes] : set) {
        EXPECT_TRUE(faults::SameBytes(testing::ReadFile(dir / name), bytes)) << name;
      }
      FileSystem::FileId now;
      ASSERT_EQ(posix.IdentifyEntry(planted.string(), &now), 0);
      EXPECT_TRUE(now.Unchanged(planted_id));
      EXPECT_EQ(now.regular, planted_id.regular);
      EXPECT_EQ(now.link, is_link);
    }
    testing::ScopedChdir cd(dir.path());
    FaultyFileSystem faulty(posix);
    unreadable_to_all(faulty);
    testing::FakeInterrupts interrupts;
    const CheckResult checked = CheckConvertedSet(faulty, interrupts, "SCAN.LOG");
    EXPECT_EQ(checked.verdict, CheckResult::Verdict::kUnreadable);
    const std::string advice = c.said.substr(c.said.find("nothing was changed; ") + 21);
    EXPECT_TRUE(checked.problem.ends_with(advice)) << checked.problem;
  }
}

// The user's own link under the record's name, to a file: that file may be
// the record of a killed run of the user's (moved or copied as a link by some
// tool), beside the only copy of the log in SCAN.OLD. Were the link moved
// away, the next run would take the new log, made in part, for the log and
// delete SCAN.OLD as a stale output; so the advice is to put that very file
// in the link's place (or, if it is no record, to move the link away). Done
// so, the next run puts the set back.
TEST_F(RunRecordTest, TheUsersOwnLinkToARecordIsToBeReplacedByWhatItLeadsTo) {
  testing::TempDir dir;
  // Killed once every output is made and written down.
  for (long moment = 1;; ++moment) {
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    Restore(dir.path(), {{"SCAN.LOG", log_}});
    ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished) << "never killed in the pass";
    const Entries files = testing::Snapshot(dir.path());
    if (files.count(kRecord) != 0 && files.count("SCAN.OLD") != 0 &&
        DecodeRunRecord(files.at(kRecord)).facts.Made("SCAN.DUP") != nullptr) {
      break;
    }
  }
  testing::TempDir elsewhere;
  fs::rename(dir / kRecord, elsewhere / kRecord);
  fs::create_symlink(elsewhere / kRecord, dir / kRecord);
  const Entries before = testing::Snapshot(dir.path());
  for (const char* answer : {"y", "n"}) {
    SCOPED_TRACE(answer);
    const Ran ran = RunIn(dir.path(), answer);
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.diagnostics,
              std::vector<std::string>{
                  kRecord +
                  " is a link (DupSweep never makes one, and does not follow it); DupSweep keeps "
                  "the record of a run under this name: nothing was changed; what it leads to may "
                  "be the record of a run of yours: put that very file in the link's place if it "
                  "is, or move the link away if it is not (move or delete nothing else), then run "
                  "again"});
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
  }
  // As it says: that very file in the link's place.
  fs::rename(elsewhere / kRecord, dir / kRecord);
  const Ran ran = RunIn(dir.path(), "n");
  EXPECT_EQ(ran.exit_code, 0);
  EXPECT_EQ(ran.diagnostics, std::vector<std::string>{kRecovered});
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), Entries{{"SCAN.LOG", log_}}));
}

// Each refusal says what to do by hand: which files to look at, how to put
// the set back without destroying a file, when that is safe, and that
// deleting the record is the user's decision; --check on the same disk says
// that the conversion run again would change nothing, with the same advice,
// instead of sending the user back to it. Followed literally, the advice
// never deletes nor overwrites a log: a run after it leaves every file's
// bytes somewhere.
TEST_F(RunRecordTest, ARefusalSaysWhatToDoByHandAndTheCheckSaysTheSame) {
  const std::string partial = log_.substr(0, 140);
  const Entries moved{{"SCAN.OLD", log_}, {"SCAN.LOG", partial}};
  const Entries all_there{{"SCAN.OLD", log_},
                          {"SCAN.LOG", partial},
                          {"SCAN.TRE", clean_.tree.substr(0, 32)},
                          {"SCAN.DUP", ""}};
  const std::string nothing = ": nothing was changed; ";
  const std::string put_back_log =
      "SCAN.OLD may be the only copy of the log (if that run had moved it aside; SCAN.LOG is "
      "then what it made of it), so delete nothing until you know which file is the log; to "
      "put the set back by hand, move SCAN.LOG to another name, then rename SCAN.OLD to "
      "SCAN.LOG; deleting " +
      kRecord + " is then your decision";
  const std::string put_back_all =
      "SCAN.OLD may be the only copy of the log (if that run had moved it aside; SCAN.LOG, "
      "SCAN.TRE and SCAN.DUP are then what it made of it), so delete nothing until you know "
      "which file is the log; to put the set back by hand, move SCAN.LOG, SCAN.TRE and "
      "SCAN.DUP to other names, then rename SCAN.OLD to SCAN.LOG; deleting " +
      kRecord + " is then your decision";
  const auto not_yours_of = [](const std::string& record) {
    return "someone else may have put it there, and the files beside it too: look at SCAN.OLD "
           "and SCAN.LOG yourself before you rename or delete anything (SCAN.OLD is the log if a "
           "run of yours moved it aside; SCAN.LOG is then what it made of it); a run of yours as "
           "another user is put back by running DupSweep again as that user; deleting " +
           record + " is your decision once you know that no run of yours left it";
  };
  const std::string not_yours = not_yours_of(kRecord);
  // Followed by TheUsersOwnLinkToARecordIsToBeReplacedByWhatItLeadsTo.
  const std::string own_link_to_a_file =
      "what it leads to may be the record of a run of yours: put that very file in the link's "
      "place if it is, or move the link away if it is not (move or delete nothing else), then run "
      "again";
  const std::string older = "SCAN-DUPSWEEP.RUN";
  const std::string older_bytes =
      "DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n";
  const std::string not_yours_older = not_yours_of(older);
  const std::string not_named =
      "it does not name this log's files as they stand here: look at SCAN.OLD and SCAN.LOG "
      "yourself before you rename or delete anything; deleting " +
      kRecord + " is your decision once you know that no run of yours left it";
  auto names = [](std::string log, std::string old) {
    return [log, old](const fs::path& dir) {
      const RecordedFile file = WhoIs(dir / "SCAN.OLD");
      testing::WriteFile(dir / kRecord, EncodeRunRecord({log, old, file, file}));
    };
  };
  auto fixed = [](std::string bytes) {
    return [bytes](const fs::path& dir) { testing::WriteFile(dir / kRecord, bytes); };
  };
  struct Case {
    const char* label;
    Entries disk;
    std::function<void(const fs::path& dir)> lay;  // the record, and what else is done
    std::string said;                              // the line on the diagnostics
    bool checked = true;                           // whether --check finds the record
    bool follow = true;                            // whether the advice holds steps to follow
  };
  const std::string damaged = kRecord + " records a run that did not finish, but it is damaged";
  const Case cases[] = {
      {"damaged", moved, fixed(kCutInsideItsMovedLine), damaged + nothing + put_back_log},
      {"damaged, every output there", all_there, fixed(kLineOfNoRecord),
       damaged + nothing + put_back_all},
      {"damaged, no SCAN.OLD",
       {{"SCAN.LOG", log_}},
       fixed(kLineOfNoRecord),
       damaged + nothing +
           "SCAN.OLD is not there, so no log lies aside: the log is SCAN.LOG; deleting " + kRecord +
           " is your decision once you have looked at it"},
      // Cut short, that user's run moved nothing: no files to look at.
      {"cut short, another user's", moved,
       [&](const fs::path& dir) {
         fixed("Dup")(dir);
         ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0);
       },
       kRecord +
           " belongs to another user, so it is not taken for a record of your own run, and it "
           "was cut short while its first lines were written, so the run that wrote it, if any "
           "did, moved nothing" +
           nothing +
           "delete it, or have that user or the folder's owner delete it if you may not, then "
           "run again",
       true, false},
      {"an older version's", moved,
       fixed("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n"),
       kRecord +
           " was written by an older DupSweep, which did not write down which file it moved aside" +
           nothing + put_back_log},
      {"an older version's, under its own name", moved,
       [](const fs::path& dir) {
         testing::WriteFile(dir / "SCAN-DUPSWEEP.RUN",
                            "DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n");
       },
       "SCAN-DUPSWEEP.RUN was left by an older DupSweep, whose run may have been killed" + nothing +
           "SCAN.OLD may be the only copy of the log (if that run had moved it aside; SCAN.LOG "
           "is then what it made of it), so delete nothing until you know which file is the log; "
           "to put the set back by hand, move SCAN.LOG to another name, then rename SCAN.OLD to "
           "SCAN.LOG; deleting SCAN-DUPSWEEP.RUN is then your decision"},
      // Another user's under the older name, beside a new log that is not the
      // user's own either (as a run of that user's would have made it): no
      // steps, as for another user's record.
      {"another user's older version's, under its own name", moved,
       [&](const fs::path& dir) {
         testing::WriteFile(dir / older, older_bytes);
         ASSERT_EQ(chown((dir / older).c_str(), 12345, 12345), 0);
         ASSERT_EQ(chown((dir / "SCAN.LOG").c_str(), 12345, 12345), 0);
       },
       older + " belongs to another user, so it is not taken for a record of your own run" +
           nothing + not_yours_older,
       true, false},
      {"an older version's under its own name, writable by others", moved,
       [&](const fs::path& dir) {
         testing::WriteFile(dir / older, older_bytes);
         ASSERT_EQ(chmod((dir / older).c_str(), 0666), 0);
       },
       older + " can be written by other users, so it is not taken for a record of your own run" +
           nothing + not_yours_older,
       true, false},
      // Never steps that give this log the other's SCAN.OLD.
      {"of another log of the same base", moved, names("scan.txt", "SCAN.OLD"),
       kRecord + " records a run that did not finish, but of another log, scan.txt" + nothing +
           "SCAN.OLD, SCAN.TRE and SCAN.DUP may be that run's (SCAN.OLD the only copy of "
           "scan.txt): running DupSweep on scan.txt puts them back; rename or delete none of "
           "them, nor " +
           kRecord + ", until then",
       true, false},
      {"of another log, another base", moved, names("OTHER.LOG", "SCAN.OLD"),
       kRecord + " records a run that did not finish, but of another log" + nothing + not_named,
       true, false},
      {"of another log, through '..'", moved, names("../SCAN.LOG", "SCAN.OLD"),
       kRecord + " records a run that did not finish, but of another log" + nothing + not_named,
       true, false},
      {"SCAN.OLD another file, SCAN.LOG too", moved,
       [](const fs::path& dir) {
         RecordedFile other = WhoIs(dir / "SCAN.OLD");
         other.inode += 1000;
         testing::WriteFile(dir / kRecord,
                            EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", other, std::nullopt}));
       },
       kRecord +
           " records a run that did not finish, but SCAN.OLD is not the file that run moved aside" +
           nothing + put_back_log},
      {"another user's", moved,
       [&](const fs::path& dir) {
         names("SCAN.LOG", "SCAN.OLD")(dir);
         ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0);
       },
       kRecord + " belongs to another user, so it is not taken for a record of your own run" +
           nothing + not_yours,
       true, false},
      {"writable by others", moved,
       [&](const fs::path& dir) {
         names("SCAN.LOG", "SCAN.OLD")(dir);
         ASSERT_EQ(chmod((dir / kRecord).c_str(), 0666), 0);
       },
       kRecord + " can be written by other users, so it is not taken for a record of your own run" +
           nothing + not_yours,
       true, false},
      {"a link to a record", moved,
       [](const fs::path& dir) {
         const RecordedFile file = WhoIs(dir / "SCAN.OLD");
         testing::WriteFile(dir / "elsewhere",
                            EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", file, file}));
         fs::create_symlink("elsewhere", dir / kRecord);
       },
       kRecord +
           " is a link (DupSweep never makes one, and does not follow it); DupSweep keeps the "
           "record of a run under this name" +
           nothing + own_link_to_a_file,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The record the line is about: under today's name or the older one.
    const std::string record = c.said.starts_with(older) ? older : kRecord;
    const std::string check_prefix = record +
                                     " is there: a run of SCAN.LOG was killed before it finished "
                                     "(or is still under way), and running the conversion of "
                                     "SCAN.LOG again would change nothing, as ";
    testing::TempDir dir;
    Restore(dir.path(), c.disk);
    c.lay(dir.path());
    const Entries before = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{c.said});
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
    if (c.checked) {
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      testing::FakeInterrupts interrupts;
      const CheckResult checked = CheckConvertedSet(posix, interrupts, "SCAN.LOG");
      EXPECT_EQ(checked.verdict, CheckResult::Verdict::kUnreadable);
      const std::string reason = c.said.substr(0, c.said.find(nothing));
      const std::string advice = c.said.substr(c.said.find(nothing) + nothing.size());
      // What holds no record is not said to be a killed run's.
      const bool no_record = c.said.starts_with(record + " is a link (");
      EXPECT_EQ(checked.problem,
                no_record ? reason + ": a conversion of SCAN.LOG would stop there; " + advice
                          : check_prefix + reason + "; " + advice);
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
    }
    if (!c.follow) continue;
    // The advice followed to the letter: each file moved to another name gets
    // one that is free; a rename never goes over a file.
    const std::string& advice = c.said;
    const std::size_t move = advice.find("move ");
    if (move != std::string::npos) {
      const std::size_t to =
          std::min(advice.find(" to another name", move), advice.find(" to other names", move));
      std::string listed = advice.substr(move + 5, to - move - 5);
      for (const std::string joint : {", ", " and "}) {
        for (std::size_t at; (at = listed.find(joint)) != std::string::npos;) {
          listed.replace(at, joint.size(), "|");
        }
      }
      std::stringstream each(listed);
      for (std::string name; std::getline(each, name, '|');) {
        ASSERT_FALSE(fs::exists(dir / (name + ".mine")));
        fs::rename(dir / name, dir / (name + ".mine"));
      }
    }
    if (advice.find("rename SCAN.OLD to SCAN.LOG") != std::string::npos) {
      ASSERT_FALSE(fs::exists(dir / "SCAN.LOG")) << "the rename would go over a file";
      fs::rename(dir / "SCAN.OLD", dir / "SCAN.LOG");
    }
    // Then the user's decision: the record deleted, and a run answered y.
    ASSERT_NE(advice.find("deleting " + record + " is"), std::string::npos);
    fs::remove(dir / record);
    const Ran after = RunIn(dir.path(), "y");
    EXPECT_EQ(after.exit_code, 0);
    const Entries left = testing::Snapshot(dir.path());
    for (const auto& [name, bytes] : before) {
      if (name == record || name == "SCAN.TRE" || name == "SCAN.DUP") continue;
      const std::string& kept = bytes;  // a lambda may not capture a structured binding
      EXPECT_TRUE(std::any_of(left.begin(), left.end(),
                              [&](const auto& entry) { return entry.second == kept; }))
          << "the bytes of " << name << " are gone";
    }
  }
}

// Under the name older versions kept their record under, beside a set of
// the user's own: a file that no run of the user's can have left (not a
// record of DupSweep at all, not an ordinary file, or another user's, who
// could not have moved the user's log aside nor made the user's new log) is
// left as it is, with one line, and the run goes on. Before, every run
// stopped, with the steps meant for a record of one's own, on a file that
// the user may not even delete (another user's, in a sticky folder).
TEST_F(RunRecordTest, AFileUnderTheOlderRecordsNameThatNoRunOfYoursLeftDoesNotStopTheRun) {
  const std::string older = "SCAN-DUPSWEEP.RUN";
  const std::string older_bytes =
      "DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n";
  const auto plant = [&](std::string bytes, bool others) {
    return [&older, bytes, others](const fs::path& dir) {
      testing::WriteFile(dir / older, bytes);
      if (others) {
        ASSERT_EQ(chown((dir / older).c_str(), 12345, 12345), 0);
      }
    };
  };
  const std::string not_ours = older + " is not a record of DupSweep: it was left as it is";
  const std::string not_theirs = older +
                                 " belongs to another user, and SCAN.OLD and SCAN.LOG are your own "
                                 "files, so it is the record of no run of yours or theirs: it was "
                                 "left as it is";
  const std::string not_ordinary =
      older +
      " is not an ordinary file of its own (a link, or replaced while it was read), so no older "
      "DupSweep left it there: it was left as it is";
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> plant;
    std::string said;
  };
  const Case cases[] = {
      {"another user's notes", plant("hello\n", true), not_ours},
      {"the user's own notes", plant("my notes\n", false), not_ours},
      // More bytes than SCAN.OLD holds: not the log that run moved aside,
      // which only grows (a whole record that SCAN.OLD may be the log of stops
      // the run, below).
      {"another user's older version's record of a larger log",
       plant("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2801\nold 8:SCAN.OLD\n", true),
       not_theirs},
      {"another user's older version's record of another SCAN.OLD",
       plant("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:ELSE.OLD\n", true),
       not_theirs},
      {"another user's older version's record, damaged",
       plant("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\n", true), not_theirs},
      {"another user's empty file", plant("", true), not_theirs},
      {"a link to an older version's record",
       [&](const fs::path& dir) {
         testing::WriteFile(dir / "elsewhere", older_bytes);
         fs::create_symlink("elsewhere", dir / older);
       },
       not_ordinary},
      {"a folder", [&](const fs::path& dir) { fs::create_directory(dir / older); }, not_ordinary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.DUP", clean_.dups},
                         {"SCAN.LOG", clean_.new_log},
                         {"SCAN.OLD", log_},
                         {"SCAN.TRE", clean_.tree}});
    c.plant(dir.path());
    // What stands under the name, a link as where it leads.
    const auto standing = [&] {
      const fs::path path = dir.path() / older;
      if (fs::is_symlink(path)) return "link -> " + fs::read_symlink(path).string();
      return fs::is_directory(path) ? std::string("/") : testing::ReadFile(path);
    };
    const std::string planted = standing();
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_TRUE(ran.console.ends_with("Done!\n"));
    ASSERT_FALSE(ran.diagnostics.empty());
    EXPECT_EQ(ran.diagnostics[0], c.said);
    ASSERT_TRUE(fs::exists(fs::symlink_status(dir.path() / older)));
    EXPECT_EQ(standing(), planted);
    EXPECT_TRUE(faults::SameBytes(testing::ReadFile(dir.path() / "SCAN.OLD"), clean_.new_log))
        << "converted as usual";
  }
}

// What the check and the undo say of a set, each on `fs` in `dir`.
struct Looked {
  CheckResult checked;
  int undone = -1;
  std::vector<std::string> undo_said;
};
Looked CheckAndUndoIn(const fs::path& dir, const std::function<void(FaultyFileSystem&)>& faults,
                      bool undo) {
  testing::ScopedChdir cd(dir);
  PosixFileSystem posix;
  FaultyFileSystem faulty(posix);
  if (faults) faults(faulty);
  testing::FakeInterrupts interrupts;
  Looked looked;
  looked.checked = CheckConvertedSet(faulty, interrupts, "SCAN.LOG");
  if (!undo) return looked;
  testing::FakeServices fakes("y");
  Platform platform = fakes.On(faulty);
  looked.undone = RunUndo("SCAN.LOG", platform, true);
  looked.undo_said = fakes.diagnostics.lines;
  return looked;
}

// A file under the name older versions kept their record under is looked at
// by --check and --undo as the conversion looks at it, through the same
// checks of whose it is: one the conversion stops on makes the check say
// that a record is there and what the conversion would do (change nothing,
// and why, with the same advice), exit 2, and the undo refuse with that and
// change nothing; one the conversion leaves as it is leaves the check and
// the undo to go on as they would without it. Before, both ignored the
// name: a set that an older version's killed run left whole but for its
// record got "OK", and the undo put it back as a finished one.
TEST_F(RunRecordTest, TheCheckAndTheUndoSeeTheOlderRecordsNameAsTheConversionDoes) {
  const std::string older = "SCAN-DUPSWEEP.RUN";
  const std::string whole = "DupSweep run record 1\nlog 8:SCAN.LOG\nsize " +
                            std::to_string(log_.size()) + "\nold 8:SCAN.OLD\n";
  const Entries converted{{"SCAN.DUP", clean_.dups},
                          {"SCAN.LOG", clean_.new_log},
                          {"SCAN.OLD", log_},
                          {"SCAN.TRE", clean_.tree}};
  // Killed in the pass: the new log made in part, the index and the repeats
  // not yet.
  const Entries partial{{"SCAN.LOG", clean_.new_log.substr(0, 140)}, {"SCAN.OLD", log_}};
  const auto plant = [&](std::string bytes, unsigned mode, bool others,
                         std::vector<std::string> theirs = {}) {
    return [&older, bytes, mode, others, theirs](const fs::path& dir) {
      testing::WriteFile(dir / older, bytes);
      ASSERT_EQ(chmod((dir / older).c_str(), mode), 0);
      if (others) {
        ASSERT_EQ(chown((dir / older).c_str(), 12345, 12345), 0);
      }
      for (const std::string& name : theirs) {
        ASSERT_EQ(chown((dir / name).c_str(), 12345, 12345), 0);
      }
    };
  };
  const std::function<void(FaultyFileSystem&)> none;
  // A file the user may not read, as another user's 0600 record is to him.
  const auto denied = [&](FaultyFileSystem& faulty) {
    faulty.BeforeOpening([&](std::string_view name) { return name == older ? EACCES : 0; });
  };
  struct Case {
    const char* label;
    Entries disk;
    std::function<void(const fs::path&)> lay;
    std::function<void(FaultyFileSystem&)> faults;
    bool stops;  // whether the conversion stops on it; else it leaves it as it is
  };
  const Case cases[] = {
      {"the user's own whole record, the set whole", converted, plant(whole, 0600, false), none,
       true},
      {"the user's own whole record, killed in the pass", partial, plant(whole, 0600, false), none,
       true},
      {"the user's own record cut short", converted, plant("DupSweep run rec", 0600, false), none,
       true},
      {"the user's own, writable by others", converted, plant(whole, 0666, false), none, true},
      {"another user's beside another user's new log", converted,
       plant(whole, 0600, true, {"SCAN.LOG"}), none, true},
      {"another user's whole record beside the user's own files", converted,
       plant(whole, 0600, true), none, true},
      {"another user's that cannot be read, beside the user's own files", converted,
       plant(whole, 0600, true), denied, true},
      {"no record of DupSweep", converted, plant("hello\n", 0644, true), none, false},
      {"another user's record of a larger log", converted,
       plant("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 9999\nold 8:SCAN.OLD\n", 0600, true),
       none, false},
  };
  const std::string nothing = ": nothing was changed; ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto lay = [&](const testing::TempDir& dir) {
      Restore(dir.path(), c.disk);
      c.lay(dir.path());
      return testing::Snapshot(dir.path());
    };
    // What the conversion says of it, answered n.
    std::string said;
    {
      testing::TempDir dir;
      const Entries before = lay(dir);
      const Ran ran = RunIn(dir.path(), "n", 0, "SCAN.LOG", 0, 0, c.faults);
      ASSERT_FALSE(ran.diagnostics.empty());
      said = ran.diagnostics.front();
      ASSERT_TRUE(said.starts_with(older + " ")) << said;
      EXPECT_EQ(ran.exit_code, c.stops ? 2 : 0);
      EXPECT_EQ(said.find(nothing) != std::string::npos, c.stops) << said;
      EXPECT_EQ(said.ends_with(": it was left as it is"), !c.stops) << said;
    }
    testing::TempDir dir;
    const Entries before = lay(dir);
    const Looked looked = CheckAndUndoIn(dir.path(), c.faults, true);
    if (c.stops) {
      const std::string why = said.substr(older.size() + 1, said.find(nothing) - older.size() - 1);
      const std::string advice = said.substr(said.find(nothing) + nothing.size());
      const std::string problem = older +
                                  " is there: a run of SCAN.LOG was killed before it finished (or "
                                  "is still under way), and running the conversion of SCAN.LOG "
                                  "again would change nothing, as " +
                                  older + " " + why + "; " + advice;
      EXPECT_EQ(looked.checked.verdict, CheckResult::Verdict::kUnreadable);
      EXPECT_EQ(looked.checked.problem, problem);
      EXPECT_EQ(looked.undone, 2);
      EXPECT_EQ(looked.undo_said,
                std::vector<std::string>{"cannot undo: " + problem + "; nothing was changed"});
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
    } else {
      // As without the file: the set is consistent, and the undo brings the
      // original back, the file under the older name left where it is.
      EXPECT_EQ(looked.checked.verdict, CheckResult::Verdict::kConsistent)
          << looked.checked.problem;
      EXPECT_EQ(looked.undone, 0);
      ASSERT_FALSE(looked.undo_said.empty());
      EXPECT_EQ(looked.undo_said.front(), said);
      EXPECT_EQ(looked.undo_said.back(), "SCAN.LOG is back under its own name");
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                       Entries{{"SCAN.LOG", log_}, {older, before.at(older)}}));
    }
  }
}

// Another user's run of an older version, on the user's log in a folder
// both may write to, moved the log aside to SCAN.OLD (which kept the user as
// its owner) and was killed before it made its new log; the user's scanner
// then started a fresh log of the user's own under the log's name. SCAN.OLD
// is the only copy of the log, which a run answered y would delete as a
// stale output: where the record (or what can be told of it unread) allows
// that, the run stops and says how to put the log back or, when SCAN.OLD
// is not needed, to move it aside; the check says the same. Followed, the
// advice loses no byte, and the run after it goes on.
TEST_F(RunRecordTest, AnotherUsersOlderRunThatMovedTheLogAsideKeepsItsOldFile) {
  const std::string older = "SCAN-DUPSWEEP.RUN";
  const std::string fresh = faults::MakeLog(3, 2, 9);  // what the scanner wrote since
  const std::string held = std::to_string(log_.size());
  const auto record = [](const std::string& log, std::size_t size, const std::string& old) {
    return "DupSweep run record 1\nlog " + std::to_string(log.size()) + ":" + log + "\nsize " +
           std::to_string(size) + "\nold " + std::to_string(old.size()) + ":" + old + "\n";
  };
  const std::function<void(FaultyFileSystem&)> none;
  // A file the user may not read, as another user's 0600 record is to him.
  const auto denied = [&](FaultyFileSystem& faulty) {
    faulty.BeforeOpening([&](std::string_view name) { return name == older ? EACCES : 0; });
  };
  const std::string killed =
      " (that run may have been killed before it made a new log, and SCAN.LOG been started "
      "afresh since)";
  const auto advice = [&](const std::string& log, const std::string& why_only) {
    return "SCAN.OLD may be the only copy of " + log + why_only +
           ", so delete nothing until you know which file is the log; to put it back by hand, " +
           (log == "SCAN.LOG" ? "move SCAN.LOG to another name, then " : "") +
           "rename SCAN.OLD to " + log +
           "; if SCAN.OLD is not needed, move it to another name instead; then have " + older +
           " deleted (by that user or the folder's owner, if you may not delete it), or a run "
           "that finds it beside SCAN.OLD may stop the same way";
  };
  const std::string whose = older +
                            " belongs to another user and is the whole record of a run of an "
                            "older DupSweep of that user's, which moved ";
  struct Case {
    const char* label;
    std::string bytes;
    std::function<void(FaultyFileSystem&)> faults;
    std::string said;
  };
  const Case cases[] = {
      {"its whole record, SCAN.OLD as it was", record("SCAN.LOG", log_.size(), "SCAN.OLD"), none,
       whose + "SCAN.LOG aside to SCAN.OLD when it held " + held + " bytes (SCAN.OLD holds " +
           held + "): nothing was changed; " + advice("SCAN.LOG", killed)},
      {"typed with its folders, SCAN.OLD grown since",
       record("/srv/scans/scan.log", 700, "/SRV/SCANS/SCAN.OLD"), none,
       whose + "SCAN.LOG aside to SCAN.OLD when it held 700 bytes (SCAN.OLD holds " + held +
           "): nothing was changed; " + advice("SCAN.LOG", killed)},
      {"of another log of the same base", record("scan.txt", log_.size(), "SCAN.OLD"), none,
       whose + "scan.txt aside to SCAN.OLD when it held " + held + " bytes (SCAN.OLD holds " +
           held + "): nothing was changed; " + advice("scan.txt", "")},
      {"one the user may not read", record("SCAN.LOG", log_.size(), "SCAN.OLD"), denied,
       older +
           " belongs to another user and cannot be read (error 75), so it may be the record of a "
           "run of an older DupSweep of that user's, which moved SCAN.LOG aside to SCAN.OLD: "
           "nothing was changed; " +
           advice("SCAN.LOG", killed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool put_back : {true, false}) {
      SCOPED_TRACE(put_back ? "put back" : "SCAN.OLD moved aside");
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", fresh}});
      testing::WriteFile(dir / older, c.bytes);
      ASSERT_EQ(chmod((dir / older).c_str(), 0600), 0);
      ASSERT_EQ(chown((dir / older).c_str(), 12345, 12345), 0);
      const Entries before = testing::Snapshot(dir.path());
      const Ran ran = RunIn(dir.path(), "y", 0, "SCAN.LOG", 0, 0, c.faults);
      EXPECT_EQ(ran.exit_code, 2);
      EXPECT_EQ(ran.diagnostics, std::vector<std::string>{c.said});
      ASSERT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
      const Looked looked = CheckAndUndoIn(dir.path(), c.faults, false);
      EXPECT_EQ(looked.checked.verdict, CheckResult::Verdict::kUnreadable);
      EXPECT_TRUE(looked.checked.problem.starts_with(older + " is there: "))
          << looked.checked.problem;
      EXPECT_TRUE(looked.checked.problem.ends_with(c.said.substr(c.said.find("; ") + 2)))
          << looked.checked.problem;
      // The advice followed to the letter, the record left where it is (the
      // user may not delete it): either way the run then goes on.
      if (put_back) {
        const std::string target = c.said.find("rename SCAN.OLD to scan.txt") != std::string::npos
                                       ? "scan.txt"
                                       : "SCAN.LOG";
        if (target == "SCAN.LOG") fs::rename(dir / "SCAN.LOG", dir / "SCAN.LOG.mine");
        ASSERT_FALSE(fs::exists(dir / target)) << "the rename would go over a file";
        fs::rename(dir / "SCAN.OLD", dir / target);
      } else {
        fs::rename(dir / "SCAN.OLD", dir / "SCAN.OLD.mine");
      }
      const Ran after = RunIn(dir.path(), "y", 0, "SCAN.LOG", 0, 0, c.faults);
      EXPECT_EQ(after.exit_code, 0);
      const Entries left = testing::Snapshot(dir.path());
      for (const std::string& kept : {log_, fresh}) {
        EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const auto& entry) {
          return entry.second == kept;
        })) << "bytes of the log are gone";
      }
    }
  }
}

// Two logs of one base: a run of scan.txt killed once it had moved it aside
// leaves SCAN.OLD and the record, and scan.log (the user's own) stands
// beside them. A run of scan.log refuses, naming scan.txt; the run of
// scan.txt that it names puts scan.txt back, scan.log untouched.
TEST_F(RunRecordTest, TheRecordOfAnotherLogOfTheSameBaseIsPutBackByARunOfThatLog) {
  const std::string mine = faults::MakeLog(10, 3, 5);
  testing::TempDir dir;
  Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", mine}});
  const RecordedFile file = WhoIs(dir / "SCAN.OLD");
  testing::WriteFile(
      dir / kRecord,
      WrittenHere(dir.path(), EncodeRunRecord({"scan.txt", "SCAN.OLD", file, file})));
  ASSERT_EQ(chmod((dir / kRecord).c_str(), 0600), 0);
  const Ran refused = RunIn(dir.path(), "n");
  EXPECT_EQ(refused.exit_code, 2);
  ASSERT_EQ(refused.diagnostics.size(), 1u);
  EXPECT_NE(refused.diagnostics[0].find("running DupSweep on scan.txt puts them back"),
            std::string::npos);
  const Ran other = RunIn(dir.path(), "n", 0, "scan.txt");
  EXPECT_EQ(other.exit_code, 0);
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                   Entries{{"SCAN.LOG", mine}, {"scan.txt", log_}}));
}

// Two logs of one name in two folders whose names give one base
// (scans.2024/scan.log and scans.2025/scan.log: SCANS.OLD and SCANS-RUN
// beside the folders for both). A run of one killed while its log lies aside
// leaves a record that a run of the other must not take for its own: it is
// refused, naming the log it is of, and refused again once the other's log
// is moved away (as a rerun of a record of its own would not be). The run
// of the log it names puts that log back, the other untouched. A record in
// the layout before the log's folder was written down does not say whose it
// is: it is acted on only where the new log its run made stands under the
// log's name, which shows the folder; elsewhere it is refused the same way.
TEST_F(RunRecordTest, ARecordOfALogInAnotherFolderIsLeftForARunOfThatLog) {
  const std::string other_log = faults::MakeLog(30, 7, 9);
  const std::string folders[] = {"scans.2024", "scans.2025"};
  long clean_calls = 0;
  {
    testing::TempDir dir;
    fs::create_directory(dir / folders[0]);
    testing::WriteFile(dir / folders[0] / "scan.log", log_);
    clean_calls = RunIn(dir.path(), "y", 0, folders[0] + "/scan.log").calls;
  }
  const std::string record = "SCANS-RUN";
  struct Case {
    const char* label;
    int killed;         // which folder's log the killed run was of
    bool older_layout;  // the record without the folder's line
  };
  const Case cases[] = {
      {"2024 killed, 2025 run", 0, false},
      {"2025 killed, 2024 run", 1, false},
      {"2024 killed, 2025 run, the older layout", 0, true},
      {"2025 killed, 2024 run, the older layout", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const std::string killed_log = folders[c.killed] + "/scan.log";
    const std::string this_log = folders[1 - c.killed] + "/scan.log";
    for (const std::string& folder : folders) fs::create_directory(dir / folder);
    testing::WriteFile(dir / killed_log, log_);
    testing::WriteFile(dir / this_log, other_log);
    ASSERT_TRUE(RunIn(dir.path(), "y", clean_calls / 2, killed_log).vanished);
    ASSERT_TRUE(fs::exists(dir / record)) << "killed while the log lies aside";
    DecodedRunRecord decoded = DecodeRunRecord(testing::ReadFile(dir / record));
    ASSERT_EQ(decoded.kind, DecodedRunRecord::Kind::kValid);
    ASSERT_NE(decoded.facts.Made("scan.log"), nullptr) << "killed once its new log was made";
    EXPECT_EQ(decoded.facts.folder.has_value(), true) << "a run writes its log's folder down";
    if (c.older_layout) {
      decoded.facts.folder.reset();
      testing::WriteFile(dir / record, EncodeRunRecord(decoded.facts));
      ASSERT_EQ(chmod((dir / record).c_str(), 0600), 0);
    }
    // As the record's way spells the other folder, and as this run does.
    const std::string named = folders[c.killed] + "/scan.log";
    const std::string spelled = folders[1 - c.killed] + "/scan.log";
    const std::string said =
        c.older_layout
            ? record +
                  " records a run that did not finish, but it does not say which folder its log "
                  "was in (a DupSweep that did not write that down made it), and nothing here "
                  "shows that it was " +
                  spelled
            : record + " records a run that did not finish, but of a log in another folder, " +
                  named +
                  ": nothing was changed; SCANS.OLD, SCANS.TRE and SCANS.DUP may be that "
                  "run's (SCANS.OLD the only copy of " +
                  named + "): running DupSweep on " + named +
                  " puts them back; rename or delete none of them, nor " + record + ", until then";
    // Refused, and refused again with this log moved away: never its set.
    for (const bool moved_away : {false, true}) {
      SCOPED_TRACE(moved_away ? "this log moved away" : "this log there");
      if (moved_away) fs::rename(dir / this_log, dir / "mine.log");
      const Entries before = testing::Snapshot(dir.path());
      const Ran ran = RunIn(dir.path(), "n", 0, this_log);
      EXPECT_EQ(ran.exit_code, 2);
      EXPECT_EQ(ran.diagnostics.size(), 1u);
      const std::string line = ran.diagnostics.empty() ? "" : ran.diagnostics[0];
      EXPECT_TRUE(line.starts_with(said)) << line;
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
    }
    // The run of the log the record is of puts it back.
    const Ran owner = RunIn(dir.path(), "n", 0, killed_log);
    EXPECT_EQ(owner.exit_code, 0);
    const std::string put_back = "a run of " + named +
                                 " was killed before it finished; its outputs are deleted and " +
                                 named + " is back under its own name";
    EXPECT_EQ(std::count(owner.diagnostics.begin(), owner.diagnostics.end(), put_back), 1);
    EXPECT_TRUE(testing::SameEntries(
        testing::Snapshot(dir.path()),
        Entries{
            {folders[0], "/"}, {folders[1], "/"}, {killed_log, log_}, {"mine.log", other_log}}));
  }
}

// A record that a live run holds: another run says so and changes nothing,
// whatever the record says.
// Whoever's file the record is, a live run holds it: another user's run is
// under way as much as one's own, and advice that makes deleting its record
// the user's decision would, followed, have the next run take that run's new
// log for the log and delete the original it moved aside.
TEST_F(RunRecordTest, ARecordHeldByALiveRunIsLeftAlone) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& record)> spoil;
    std::string whose;  // what the line says of it
  };
  const Case cases[] = {
      {"one's own", [](const fs::path&) {}, ""},
      {"another user's",
       [](const fs::path& record) { ASSERT_EQ(chown(record.c_str(), 12345, 12345), 0); },
       ", which belongs to another user"},
      {"writable by others",
       [](const fs::path& record) { fs::permissions(record, fs::perms(0666)); },
       ", which other users can write to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", log_.substr(0, 140)}});
    const RecordedFile old = WhoIs(dir / "SCAN.OLD");
    testing::WriteFile(
        dir / kRecord,
        EncodeRunRecord(
            {"SCAN.LOG", "SCAN.OLD", old, old, {}, {MadeHere(dir.path(), "SCAN.LOG")}}));
    c.spoil(dir / kRecord);
    // Another open of the file is another holder of its lock.
    const int holder = open((dir / kRecord).c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    const Entries before = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.console, "");
    EXPECT_EQ(
        ran.diagnostics,
        std::vector<std::string>{"a run of SCAN.LOG is in progress (it holds " + kRecord + c.whose +
                                 "): nothing was changed; run again once "
                                 "it has finished"});
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
    {
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      testing::FakeInterrupts interrupts;
      const CheckResult checked = CheckConvertedSet(posix, interrupts, "SCAN.LOG");
      EXPECT_EQ(checked.verdict, CheckResult::Verdict::kUnreadable);
      EXPECT_EQ(checked.problem, "a run of SCAN.LOG is in progress (it holds " + kRecord + c.whose +
                                     "): check the set once it has finished");
    }
    close(holder);
    if (!c.whose.empty()) continue;
    // Once nobody holds it, it is a killed run's record, and the run puts the
    // disk back.
    const Ran after = RunIn(dir.path(), "n");
    EXPECT_EQ(after.exit_code, 0);
    EXPECT_EQ(after.diagnostics, std::vector<std::string>{kRecovered});
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), Entries{{"SCAN.LOG", log_}}));
  }
}

// Where the record cannot be locked (a share mounted without locks), whose
// it is still decides the advice: the steps that put a set back by hand only
// for one's own, since another user could have planted the record and the
// SCAN.OLD beside it.
TEST_F(RunRecordTest, ARecordThatCannotBeLockedGetsStepsOnlyWhenItIsOnesOwn) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "one's own" : "another user's");
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", log_.substr(0, 140)}});
    const RecordedFile old = WhoIs(dir / "SCAN.OLD");
    testing::WriteFile(
        dir / kRecord,
        EncodeRunRecord(
            {"SCAN.LOG", "SCAN.OLD", old, old, {}, {MadeHere(dir.path(), "SCAN.LOG")}}));
    if (!own) {
      ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0);
    }
    const Entries before = testing::Snapshot(dir.path());
    // The lock is tried at one of the first opens: each is failed in turn.
    std::string said;
    for (long k = 1; k <= 4 && said.empty(); ++k) {
      const Ran ran = RunIn(dir.path(), "y", 0, "SCAN.LOG", 0, 0, [k](FaultyFileSystem& faulty) {
        faulty.FailCall(FaultyFileSystem::Op::kOpen, k, ENOLCK);
      });
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
      if (!ran.diagnostics.empty() &&
          ran.diagnostics[0].starts_with(kRecord + " cannot be locked")) {
        EXPECT_EQ(ran.exit_code, 2);
        said = ran.diagnostics[0];
      }
    }
    ASSERT_FALSE(said.empty()) << "no run failed at the lock";
    EXPECT_EQ(said.find("rename SCAN.OLD to SCAN.LOG") != std::string::npos, own) << said;
    EXPECT_EQ(said.find("someone else may have put it there") != std::string::npos, !own) << said;
  }
}

// A link under the record's name, planted to lead to a file that some
// program holds locked (a daemon's lock file), is never taken for a live run
// that holds the record: it is refused as the link it is, and nothing
// changes. The record it leads to is no record of this run's either.
TEST_F(RunRecordTest, ALinkToAFileHeldLockedIsNotTakenForALiveRun) {
  testing::TempDir dir;
  Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", log_.substr(0, 140)}});
  const RecordedFile old = WhoIs(dir / "SCAN.OLD");
  testing::WriteFile(
      dir / "elsewhere",
      EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", old, old, {}, {MadeHere(dir.path(), "SCAN.LOG")}}));
  ASSERT_EQ(chmod((dir / "elsewhere").c_str(), 0600), 0);
  fs::create_symlink("elsewhere", dir / kRecord);
  const int holder = open((dir / "elsewhere").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const Entries before = testing::Snapshot(dir.path());
  for (const char* answer : {"y", "n"}) {
    SCOPED_TRACE(answer);
    const Ran ran = RunIn(dir.path(), answer);
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.console, "");
    ASSERT_EQ(ran.diagnostics.size(), 1u);
    EXPECT_TRUE(ran.diagnostics[0].starts_with(kRecord + " is a link (DupSweep never makes one, "
                                                         "and does not follow it)"))
        << ran.diagnostics[0];
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
  }
  close(holder);
}

// Between the look at a name that anyone who may write to the folder can
// take (the records' names, SCAN.OLD) and its open, its planter can rename a
// link over it, here to a record held locked by some program. The run opens
// only the very file it looked at: the link is refused as a link, and what
// it leads to is never opened, so never locked nor read.
TEST_F(RunRecordTest, ALinkSwappedInBetweenTheLookAndTheOpenIsNeverFollowed) {
  const std::string older = "SCAN-DUPSWEEP.RUN";
  const std::string not_ordinary =
      " is not an ordinary file of its own (a link, or replaced "
      "while it was read)";
  struct Case {
    const char* label;
    std::string swapped;  // the name a link is swapped in for, as it is opened
    bool older_record;    // the record is one of an older version's, beside a converted set
    std::string said;     // the start of the first line on the diagnostics
    int exit_code;
  };
  const Case cases[] = {
      {"the record", kRecord, false, kRecord + not_ordinary, 2},
      {"the older version's record", older, true,
       older + not_ordinary + ", so no older DupSweep left it there: it was left as it is", 0},
      {"the log the record says was moved aside", "SCAN.OLD", false,
       kRecord + " records a run that did not finish, but SCAN.OLD is not the file that run "
                 "moved aside",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    std::string record;
    if (c.older_record) {
      Restore(dir.path(), {{"SCAN.DUP", clean_.dups},
                           {"SCAN.LOG", clean_.new_log},
                           {"SCAN.OLD", log_},
                           {"SCAN.TRE", clean_.tree}});
      record = "DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n";
      testing::WriteFile(dir / older, record);
      ASSERT_EQ(chmod((dir / older).c_str(), 0600), 0);
    } else {
      Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", log_.substr(0, 140)}});
      const RecordedFile old = WhoIs(dir / "SCAN.OLD");
      record = EncodeRunRecord(
          {"SCAN.LOG", "SCAN.OLD", old, old, {}, {MadeHere(dir.path(), "SCAN.LOG")}});
      testing::WriteFile(dir / kRecord, record);
      ASSERT_EQ(chmod((dir / kRecord).c_str(), 0600), 0);
    }
    // What the link leads to: a record too, held locked by another process.
    testing::WriteFile(dir / "elsewhere", c.swapped == "SCAN.OLD" ? log_ : record);
    ASSERT_EQ(chmod((dir / "elsewhere").c_str(), 0600), 0);
    const int holder = open((dir / "elsewhere").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    FileSystem::FileId target;
    PosixFileSystem posix;
    ASSERT_EQ(posix.IdentifyEntry((dir / "elsewhere").string(), &target), 0);
    fs::create_symlink("elsewhere", dir / "link");
    bool swapped = false;
    const Ran ran = RunIn(dir.path(), "n", 0, "SCAN.LOG", 0, 0, [&](FaultyFileSystem& faulty) {
      faulty.BeforeOpening([&](std::string_view name) {
        if (swapped || name != c.swapped) return 0;
        swapped = true;
        fs::rename("link", c.swapped);  // the entry and the link change places at once
        return 0;
      });
    });
    close(holder);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ran.exit_code, c.exit_code);
    ASSERT_FALSE(ran.diagnostics.empty());
    EXPECT_TRUE(ran.diagnostics[0].starts_with(c.said)) << ran.diagnostics[0];
    for (const FileSystem::FileId& opened : ran.opened) {
      EXPECT_FALSE(opened.SameFile(target)) << "the file the link leads to was opened";
    }
    EXPECT_TRUE(fs::is_symlink(dir / c.swapped));
    EXPECT_EQ(testing::ReadFile(dir / "elsewhere"), c.swapped == "SCAN.OLD" ? log_ : record);
  }
}

// Another user's record, held locked by that user's process, may be that
// user's live run of this log (or a planted record held to block it): either
// way nothing changes, and the line says that a run is in progress, whose
// record it is, and gives no advice to delete it.
TEST_F(RunRecordTest, AnotherUsersRecordHeldLockedIsRefusedAsNotOurs) {
  testing::TempDir dir;
  Restore(dir.path(), {{"SCAN.OLD", log_}, {"SCAN.LOG", log_.substr(0, 140)}});
  testing::WriteFile(dir / kRecord, EncodeRunRecord({"SCAN.LOG", "SCAN.OLD",
                                                     WhoIs(dir / "SCAN.OLD"), std::nullopt}));
  ASSERT_EQ(chown((dir / kRecord).c_str(), 12345, 12345), 0);
  const int holder = open((dir / kRecord).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const Entries before = testing::Snapshot(dir.path());
  const Ran ran = RunIn(dir.path(), "y");
  close(holder);
  EXPECT_EQ(ran.exit_code, 2);
  EXPECT_EQ(ran.console, "");
  ASSERT_EQ(ran.diagnostics.size(), 1u);
  EXPECT_EQ(ran.diagnostics[0], "a run of SCAN.LOG is in progress (it holds " + kRecord +
                                    ", which belongs to another user): nothing was changed; run "
                                    "again once it has finished");
  EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
}

// A record whose run had not moved the log yet (or was put back since) is
// only deleted, and the run goes on as usual; so is one cut short, as by a
// kill while it was being written.
TEST_F(RunRecordTest, ARecordWithoutItsMovedLogIsOnlyDeleted) {
  for (const std::string& record :
       {EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", {1, 2, log_.size(), 3}, std::nullopt}),
        std::string(), std::string("Dup"),
        std::string("DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n")}) {
    SCOPED_TRACE("record \"" + record + "\"");
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}, {kRecord, record}});
    const Ran ran = RunIn(dir.path(), "y");
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{"deleted " + kRecord +
                                                        ", left by a run that had not moved "
                                                        "SCAN.LOG aside"});
    ExpectConverted(dir.path(), ran);
  }
}

// A set converted again, the run killed after its record is on disk and
// before it deleted the stale SCAN.OLD of the first run: the disk a power
// failure leaves too, while that deletion and the rename are not yet
// durable. That run changed nothing: the next one deletes the record, leaves
// the first run's set as it is and goes on as usual. The stale SCAN.OLD is
// never taken for the log, also when it holds the very bytes of the log
// under its name (a first conversion without repeats).
TEST_F(RunRecordTest, ARunKilledBeforeItDeletedAStaleOldFileHadChangedNothing) {
  const std::string said = "deleted " + kRecord +
                           ", left by a run that had not moved SCAN.LOG aside; SCAN.OLD was "
                           "there before that run, and is not its log";
  for (const std::string& first : {log_, clean_.new_log}) {
    const faults::Conversion once = faults::Convert(first);
    const faults::Conversion twice = faults::Convert(once.new_log);
    const Entries converted{{"SCAN.DUP", once.dups},
                            {"SCAN.LOG", once.new_log},
                            {"SCAN.OLD", first},
                            {"SCAN.TRE", once.tree},
                            {kTwin, kTwinBytes}};
    int kills = 0;
    bool moved = false;
    for (long call = 1; !moved; ++call) {
      ASSERT_LT(call, 200) << "the run never moved the log";
      SCOPED_TRACE("second run killed at call " + std::to_string(call));
      for (const char* answer : {"n", "y"}) {
        testing::TempDir dir;
        Restore(dir.path(), {{"SCAN.LOG", first}, {kTwin, kTwinBytes}});
        ASSERT_EQ(RunIn(dir.path(), "y").exit_code, 0);
        ASSERT_TRUE(RunIn(dir.path(), "y", call).vanished);
        const Entries killed = testing::Snapshot(dir.path());
        if (killed.count(kRecord) == 0) break;  // not yet written
        const DecodedRunRecord decoded = DecodeRunRecord(killed.at(kRecord));
        if (decoded.kind != DecodedRunRecord::Kind::kValid) break;  // written in part
        // Past the window once the stale SCAN.OLD is gone or the log lies there.
        moved = decoded.facts.moved || killed.count("SCAN.OLD") == 0 ||
                WhoIs(dir / "SCAN.OLD").inode == decoded.facts.log.inode;
        if (moved) break;
        ASSERT_TRUE(killed.at("SCAN.OLD") == first) << "the stale SCAN.OLD, still there";
        {
          // --check on that disk says what the next run does, never to run a
          // conversion: one that goes on deletes the stale SCAN.OLD, the original.
          testing::ScopedChdir cd(dir.path());
          PosixFileSystem posix;
          testing::FakeInterrupts interrupts;
          EXPECT_EQ(CheckConvertedSet(posix, interrupts, "SCAN.LOG").problem,
                    kRecord +
                        " is there: a run of SCAN.LOG was killed before it finished (or is still "
                        "under way), before it moved the log aside, so it changed nothing; "
                        "--undo of SCAN.LOG, or a conversion of it, deletes " +
                        kRecord + " first, then does what it does without it");
          EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), killed));
        }
        const Ran ran = RunIn(dir.path(), answer);
        EXPECT_EQ(ran.exit_code, 0);
        ASSERT_FALSE(ran.diagnostics.empty());
        EXPECT_EQ(ran.diagnostics[0], said);
        if (*answer == 'n') {
          ++kills;
          EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), converted));
        } else {
          EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                           Entries{{"SCAN.DUP", twice.dups},
                                                   {"SCAN.LOG", twice.new_log},
                                                   {"SCAN.OLD", once.new_log},
                                                   {"SCAN.TRE", twice.tree},
                                                   {kTwin, kTwinBytes}}));
        }
      }
    }
    EXPECT_GT(kills, 0) << "no kill fell between the record and the stale SCAN.OLD's deletion";
  }
}

// The same, but killed while it wrote its record's first lines: the record
// is empty (the write never reached it) or holds them in part. They are
// written in one go and made durable with the folder's entry before the run
// deletes or moves anything, so that run changed nothing, wherever its
// record ends: the next run deletes the record and goes on, and --check says
// so. Another user's, or one others may write to, is never acted on, and
// its advice never puts SCAN.OLD, the stale original, under the log's name.
TEST_F(RunRecordTest, ARunKilledWhileItWroteItsRecordsFirstLinesHadChangedNothing) {
  const std::string said = "deleted " + kRecord +
                           ", left by a run that had not moved SCAN.LOG aside; SCAN.OLD was "
                           "there before that run, and is not its log";
  // A converted set, records added to its log since, then the conversion
  // of that log killed at `call`.
  const std::string grown = clean_.new_log + faults::MakeLog(4, 4, 41);
  const faults::Conversion twice = faults::Convert(grown);
  const Entries converted{{"SCAN.DUP", clean_.dups},
                          {"SCAN.LOG", grown},
                          {"SCAN.OLD", log_},
                          {"SCAN.TRE", clean_.tree}};
  const auto kill_second_run = [&](const fs::path& dir, long call) {
    Restore(dir, {{"SCAN.LOG", log_}});
    EXPECT_EQ(RunIn(dir, "y").exit_code, 0);
    testing::WriteFile(dir / "SCAN.LOG", grown);
    return RunIn(dir, "y", call).vanished;
  };
  // The first call whose loss leaves the record empty, and the first one
  // that leaves its first lines whole.
  long empty_at = 0;
  long whole_at = 0;
  for (long call = 1; whole_at == 0; ++call) {
    ASSERT_LT(call, 200) << "the record was never written";
    testing::TempDir dir;
    const bool vanished = kill_second_run(dir.path(), call);
    const Entries killed = testing::Snapshot(dir.path());
    if (!vanished || killed.count(kRecord) == 0) continue;
    Entries with_record = converted;
    with_record[kRecord] = killed.at(kRecord);
    ASSERT_TRUE(testing::SameEntries(killed, with_record)) << "nothing but the record changed";
    if (killed.at(kRecord).empty()) {
      if (empty_at == 0) empty_at = call;
      continue;
    }
    whole_at = call;
    const DecodedRunRecord decoded = DecodeRunRecord(killed.at(kRecord));
    ASSERT_EQ(decoded.kind, DecodedRunRecord::Kind::kValid);
    ASSERT_TRUE(decoded.facts.itself && decoded.facts.folder && !decoded.facts.moved);
  }
  ASSERT_NE(empty_at, 0) << "no kill left the record empty";
  // Where in the first lines `whole` a record is cut: `into` bytes after the
  // start of `line` (from the start of the record when there is none).
  const auto at = [](std::string_view line, std::size_t into) {
    return [line, into](const std::string& whole) {
      const std::size_t start = line.empty() ? 0 : whole.find(line);
      EXPECT_NE(start, std::string::npos) << line;
      return start + into;
    };
  };
  const auto short_of_the_end = [](std::size_t by) {
    return [by](const std::string& whole) { return whole.size() - by; };
  };
  enum class Whose { kOwn, kAnotherUsers, kWritableByOthers };
  struct Case {
    const char* label;
    // Where; none: the record is empty, its write never reached it.
    std::function<std::size_t(const std::string& whole)> cut;
    Whose whose = Whose::kOwn;
  };
  const Case cases[] = {
      {"empty", nullptr},
      {"inside its first line", at("", 9)},
      {"its first line alone", at("log ", 0)},
      {"inside the log's name", at("log ", 7)},
      {"the log's line alone after it", at("old ", 0)},
      {"inside OldFile's line", at("old ", 3)},
      {"inside the log's identity", at("\nfile ", 8)},
      {"before the end of the log's identity", at("\nself ", 0)},
      {"inside its own line", at("\nself ", 9)},
      {"inside its folder's line", at("\nfolder ", 4)},
      {"all but its last byte", short_of_the_end(1)},
      // Whole as far as an older version wrote them: who the files are shows
      // that the log was never moved.
      {"up to the end of the log's identity", at("\nself ", 1)},
      {"up to the end of its own line", at("\nfolder ", 1)},
      {"whole", short_of_the_end(0)},
      {"empty, another user's", nullptr, Whose::kAnotherUsers},
      {"inside the log's identity, another user's", at("\nfile ", 8), Whose::kAnotherUsers},
      {"empty, writable by others", nullptr, Whose::kWritableByOthers},
  };
  for (const Case& c : cases) {
    for (const char* answer : {"n", "y"}) {
      testing::TempDir dir;
      const fs::path record = dir.path() / kRecord;
      const bool empty = c.cut == nullptr;
      ASSERT_TRUE(kill_second_run(dir.path(), empty ? empty_at : whole_at));
      const std::string whole = testing::ReadFile(record);
      ASSERT_EQ(whole.empty(), empty);
      const std::size_t length = empty ? 0 : c.cut(whole);
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(length) + " of " +
                   std::to_string(whole.size()) + " bytes, answered " + answer);
      fs::resize_file(record, length);
      if (c.whose == Whose::kAnotherUsers) {
        ASSERT_EQ(chown(record.c_str(), 12345, 12345), 0);
      }
      if (c.whose == Whose::kWritableByOthers) {
        ASSERT_EQ(chmod(record.c_str(), 0666), 0);
      }
      const Entries killed = testing::Snapshot(dir.path());
      std::string checked;
      {
        testing::ScopedChdir cd(dir.path());
        PosixFileSystem posix;
        testing::FakeInterrupts interrupts;
        checked = CheckConvertedSet(posix, interrupts, "SCAN.LOG").problem;
      }
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), killed));
      const Ran ran = RunIn(dir.path(), answer);
      ASSERT_FALSE(ran.diagnostics.empty());
      if (c.whose != Whose::kOwn) {
        // Never acted on, and no steps that rename SCAN.OLD.
        EXPECT_EQ(ran.exit_code, 2);
        EXPECT_EQ(ran.diagnostics.size(), 1u);
        EXPECT_TRUE(ran.diagnostics[0].starts_with(
            kRecord + (c.whose == Whose::kAnotherUsers ? " belongs to another user"
                                                       : " can be written by other users")))
            << ran.diagnostics[0];
        for (const std::string& text : {ran.diagnostics[0], checked}) {
          EXPECT_EQ(text.find("rename SCAN.OLD"), std::string::npos) << text;
        }
        EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), killed));
        // Another may have cut it short: SCAN.OLD may be the log after all.
        if (c.whose == Whose::kWritableByOthers) continue;
        // Another user's names no file here as what its run made of a log.
        EXPECT_EQ(checked.find("what it made of it"), std::string::npos) << checked;
        // Its advice followed: deleted, then a run as usual.
        EXPECT_NE(ran.diagnostics[0].find("delete it"), std::string::npos) << ran.diagnostics[0];
        fs::remove(record);
        const Ran after = RunIn(dir.path(), answer);
        EXPECT_EQ(after.exit_code, 0);
      } else {
        EXPECT_EQ(checked, kRecord +
                               " is there: a run of SCAN.LOG was killed before it finished (or "
                               "is still under way), before it moved the log aside, so it "
                               "changed nothing; --undo of SCAN.LOG, or a conversion of it, "
                               "deletes " +
                               kRecord + " first, then does what it does without it");
        EXPECT_EQ(ran.exit_code, 0);
        EXPECT_EQ(ran.diagnostics[0], said);
      }
      if (*answer == 'n') {
        EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), converted));
      } else {
        EXPECT_TRUE(
            testing::SameEntries(testing::Snapshot(dir.path()), Entries{{"SCAN.DUP", twice.dups},
                                                                        {"SCAN.LOG", twice.new_log},
                                                                        {"SCAN.OLD", grown},
                                                                        {"SCAN.TRE", twice.tree}}));
      }
    }
  }
}

// The same record (a run killed before it deleted the stale SCAN.OLD, so it
// changed nothing) beside a converted set whose original is wanted back:
// --undo drops the record, as a conversion does, and brings the original
// back.
TEST_F(RunRecordTest, UndoDropsTheRecordOfARunThatChangedNothingAndBringsTheOriginalBack) {
  const std::string said = "deleted " + kRecord +
                           ", left by a run that had not moved SCAN.LOG aside; SCAN.OLD was "
                           "there before that run, and is not its log";
  for (const std::string& first : {log_, clean_.new_log}) {
    SCOPED_TRACE(first == log_ ? "with repeats" : "without repeats");
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", first}, {kTwin, kTwinBytes}});
    ASSERT_EQ(RunIn(dir.path(), "y").exit_code, 0);
    testing::WriteFile(dir / kRecord, EncodeRunRecord({"SCAN.LOG", "SCAN.OLD",
                                                       WhoIs(dir / "SCAN.LOG"), std::nullopt}));
    ASSERT_EQ(chmod((dir / kRecord).c_str(), 0600), 0);
    testing::ScopedChdir cd(dir.path());
    PosixFileSystem posix;
    testing::FakeServices fakes("y");
    Platform platform = fakes.On(posix);
    EXPECT_EQ(RunUndo("SCAN.LOG", platform, true), 0);
    ASSERT_FALSE(fakes.diagnostics.lines.empty());
    EXPECT_EQ(fakes.diagnostics.lines.front(), said);
    EXPECT_EQ(fakes.diagnostics.lines.back(), "SCAN.LOG is back under its own name");
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                     Entries{{"SCAN.LOG", first}, {kTwin, kTwinBytes}}));
  }
}

// A record of a run that changed nothing that cannot be deleted (made
// read-only since) stops the conversion and --undo alike, and what they
// say never has it deleted: it is still there.
TEST_F(RunRecordTest, ARecordThatCouldNotBeDeletedIsNotSaidToBeDeleted) {
  const std::string failed =
      "; deleting " + kRecord + " failed with error 75; delete it by hand, then run again";
  struct Case {
    const char* label;
    bool converted;  // a converted set beside it, its SCAN.OLD stale; else the log alone
    bool undo;       // --undo; else a conversion
  };
  const Case cases[] = {
      {"the log alone, a conversion", false, false},
      {"a converted set, a conversion", true, false},
      {"a converted set, --undo", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    if (c.converted) {
      ASSERT_EQ(RunIn(dir.path(), "y").exit_code, 0);
    }
    testing::WriteFile(dir / kRecord, EncodeRunRecord({"SCAN.LOG", "SCAN.OLD",
                                                       WhoIs(dir / "SCAN.LOG"), std::nullopt}));
    ASSERT_EQ(chmod((dir / kRecord).c_str(), 0400), 0);
    const Entries before = testing::Snapshot(dir.path());
    std::vector<std::string> said;
    int exit_code = -1;
    if (c.undo) {
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      testing::FakeServices fakes("y");
      Platform platform = fakes.On(posix);
      exit_code = RunUndo("SCAN.LOG", platform, true);
      said = fakes.diagnostics.lines;
    } else {
      const Ran ran = RunIn(dir.path(), "y");
      exit_code = ran.exit_code;
      said = ran.diagnostics;
    }
    EXPECT_EQ(exit_code, 2);
    EXPECT_EQ(said,
              std::vector<std::string>{
                  kRecord + " was left by a run that had not moved SCAN.LOG aside" +
                  (c.converted ? "; SCAN.OLD was there before that run, and is not its log" : "") +
                  failed});
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), before));
  }
}

// Putting back that fails at one of its steps says what failed, where the
// log is and what to do; the record stays where it is needed, and the next
// run finishes the job.
TEST_F(RunRecordTest, PuttingBackThatFailsSaysWhereTheLogIsAndTheNextRunFinishes) {
  using Op = FaultyFileSystem::Op;
  struct Case {
    const char* label;
    Op op;
    long k;  // counted from the start of putting back
    std::string said;
    Entries left;  // besides the twin
  };
  const std::string safe =
      "the run did not finish and the disk could not be put back (deleting SCAN.LOG failed "
      "with error 57): the log is safe in SCAN.OLD; run DupSweep on SCAN.LOG again to put it "
      "back, or, to put the set back by hand, delete SCAN.LOG, rename SCAN.OLD to SCAN.LOG, "
      "then delete " +
      kRecord;
  const Case cases[] = {
      {"deleting the new log", Op::kRemove, 1, safe, {{"SCAN.OLD", log_}, {"SCAN.LOG", ""}}},
      {"renaming the log back",
       Op::kRename,
       1,
       "the run did not finish and the disk could not be put back (renaming SCAN.OLD to "
       "SCAN.LOG failed with error 57): the log is safe in SCAN.OLD; run DupSweep on SCAN.LOG "
       "again to put it back, or, to put the set back by hand, rename SCAN.OLD to SCAN.LOG, then "
       "delete " +
           kRecord,
       {{"SCAN.OLD", log_}}},
      {"deleting the record",
       Op::kRemove,
       2,
       "the run did not finish; SCAN.LOG is back under its own name, but deleting " + kRecord +
           " failed with error 57; delete " + kRecord + " by hand",
       {{"SCAN.LOG", log_}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    RunRecordFacts facts{"SCAN.LOG", "SCAN.OLD", WhoIs(dir / "SCAN.LOG"), std::nullopt};
    facts.moved = facts.log;
    {
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      FaultyFileSystem faulty(posix);
      PutBack put_back(faulty, kRecordSites);
      const FileSystem::FileId created = MoveAsideAndMakeNewLog(faulty, put_back);
      facts.itself = MadeHere(dir.path(), kRecord);
      facts.folder = FolderHere(dir.path());
      facts.made.push_back(MadeHere(dir.path(), "SCAN.LOG"));
      faulty.FailCall(c.op, faulty.Calls(c.op) + c.k, EIO);
      testing::FakeDiagnostics diagnostics;
      put_back.Undo({{"SCAN.LOG", created}}, diagnostics);
      EXPECT_EQ(diagnostics.lines, std::vector<std::string>{c.said});
    }
    Entries left = c.left;
    left[kRecord] = EncodeRunRecord(facts);
    left[kTwin] = kTwinBytes;
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), left));

    const Ran next = RunIn(dir.path(), "n");
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                     Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
  }
}

// A run stopped while a fresh file stands under one of its names (a scanner
// that renames a new log over the log's name, or starts one there the moment
// it is missing): putting back leaves that file, and the steps by hand that
// the line gives, followed to the letter (a deletion deletes, a rename goes
// over whatever is there, as mv does), keep it and give the log its name
// back: only files the run made are deleted.
TEST_F(RunRecordTest, AStoppedRunsStepsByHandKeepAFileItDidNotMake) {
  const std::string fresh = faults::MakeLog(3, 1, 5);
  struct Case {
    const char* label;
    bool new_log;                              // whether the run had made its new log
    std::function<void(const fs::path&)> put;  // done before the run is put back
    std::string steps;                         // the steps by hand the line gives
  };
  const Case cases[] = {
      {"a fresh log renamed over the new log", true,
       [&](const fs::path& dir) {
         testing::WriteFile(dir / "fresh", fresh);
         fs::rename(dir / "fresh", dir / "SCAN.LOG");
       },
       "move SCAN.LOG to another name (that run did not make it), rename SCAN.OLD to SCAN.LOG, "
       "then delete " +
           kRecord},
      {"a fresh log under the name the log is to get back", false,
       [&](const fs::path& dir) { testing::WriteFile(dir / "SCAN.LOG", fresh); },
       "move SCAN.LOG to another name (that run did not make it), rename SCAN.OLD to SCAN.LOG, "
       "then delete " +
           kRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}});
    testing::FakeDiagnostics diagnostics;
    {
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      PutBack put_back(posix, kRecordSites);
      std::vector<CreatedFile> created;
      if (c.new_log) {
        created.push_back({"SCAN.LOG", MoveAsideAndMakeNewLog(posix, put_back)});
      } else {
        MoveAside(posix, put_back);
      }
      c.put(dir.path());
      put_back.Undo(created, diagnostics);
    }
    ASSERT_EQ(diagnostics.lines.size(), 1u);
    const std::string& line = diagnostics.lines[0];
    EXPECT_TRUE(faults::SameBytes(testing::ReadFile(dir.path() / "SCAN.LOG"), fresh))
        << "the fresh file is left as it is";
    EXPECT_TRUE(faults::SameBytes(testing::ReadFile(dir.path() / "SCAN.OLD"), log_));
    // The steps follow "by hand", after a comma or a space.
    const std::string by_hand = "by hand";
    const std::size_t at = line.find(by_hand);
    ASSERT_NE(at, std::string::npos) << line;
    std::string steps = line.substr(at + by_hand.size());
    steps.erase(0, steps.starts_with(", ") ? 2 : 1);
    EXPECT_EQ(steps, c.steps) << line;
    // Each step as written: "delete the outputs" deletes the three names.
    for (const std::string joint : {", then ", " and "}) {
      for (std::size_t cut; (cut = steps.find(joint)) != std::string::npos;) {
        steps.replace(cut, joint.size(), ", ");
      }
    }
    std::stringstream each(steps);
    for (std::string step; std::getline(each, step, ',');) {
      if (step.starts_with(" ")) step.erase(0, 1);
      SCOPED_TRACE(step);
      if (step == "delete the outputs") {
        for (const char* name : {"SCAN.LOG", "SCAN.TRE", "SCAN.DUP"}) fs::remove(dir / name);
      } else if (step.starts_with("delete ")) {
        fs::remove(dir / step.substr(7));
      } else if (step.starts_with("move ")) {
        const std::string name = step.substr(5, step.find(" to another name") - 5);
        fs::rename(dir / name, dir / (name + ".mine"));
      } else if (step.starts_with("rename ")) {
        const std::size_t to = step.find(" to ");
        fs::rename(dir / step.substr(7, to - 7), dir / step.substr(to + 4));
      } else {
        ADD_FAILURE() << "a step no user could follow";
      }
    }
    const Entries left = testing::Snapshot(dir.path());
    EXPECT_TRUE(testing::SameEntries(left, Entries{{"SCAN.LOG", log_}, {"SCAN.LOG.mine", fresh}}))
        << "followed, the steps keep the fresh file and give the log its name back";
  }
}

// The same disk under another device number after the kill (a reboot
// numbers a USB disk, a loop, md or dm device anew): the record, SCAN.OLD
// and every file the run made keep their numbers, sizes and times, only the
// device differs, for all of them alike. The next run still puts the log
// back, as the record itself shows on which device it wrote them down. A
// record without its own line (as older ones are), or whose own line is not
// the file read, is not eased: SCAN.OLD is then not the file moved aside.
TEST_F(RunRecordTest, AKilledRunIsPutBackWhenItsDiskComesBackUnderAnotherNumber) {
  long clean_calls = 0;
  {
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    clean_calls = RunIn(dir.path(), "y").calls;
  }
  // The record's own line, as its text has it, changed by `edit`.
  const auto own_line = [](std::function<std::string(const std::string&)> edit) {
    return [edit](const fs::path& dir) {
      std::string record = testing::ReadFile(dir / kRecord);
      const std::size_t at = record.find("\nself ");
      if (at == std::string::npos) return;
      const std::size_t end = record.find('\n', at + 1) + 1;
      record.replace(at + 1, end - at - 1, edit(record.substr(at + 1, end - at - 1)));
      testing::WriteFile(dir / kRecord, record);
      ASSERT_EQ(chmod((dir / kRecord).c_str(), 0600), 0);
    };
  };
  const std::string not_moved =
      kRecord +
      " records a run that did not finish, but SCAN.OLD is not the file that run moved "
      "aside: nothing was changed";
  struct Case {
    const char* label;
    std::uint64_t renumbered;
    std::function<void(const fs::path&)> edit;  // done to the record after the kill
    std::string said;                           // the start of the one line
  };
  const Case cases[] = {
      {"the same number", 0, [](const fs::path&) {}, kRecovered},
      {"another number", 7, [](const fs::path&) {}, kRecovered},
      {"another number, no line of its own", 7,
       own_line([](const std::string&) { return std::string(); }), not_moved},
      {"another number, its own line another file's", 7, own_line([](const std::string& line) {
         // "self DEV INODE BORN ...": another file number.
         const std::size_t inode = line.find(' ', 5) + 1;
         return line.substr(0, inode) + "9" + line.substr(inode);
       }),
       not_moved},
      {"another number, its own line another name's", 7, own_line([](const std::string& line) {
         return line.substr(0, line.size() - kRecord.size() - 1) + "SCAN-RUM\n";
       }),
       not_moved},
  };
  for (const long moment : {clean_calls / 4, clean_calls / 2, clean_calls * 3 / 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", killed at call " + std::to_string(moment));
      testing::TempDir dir;
      Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
      ASSERT_TRUE(RunIn(dir.path(), "y", moment).vanished);
      ASSERT_TRUE(fs::exists(dir.path() / kRecord)) << "killed while the log lies aside";
      c.edit(dir.path());
      const Entries killed = testing::Snapshot(dir.path());
      const Ran ran = RunIn(dir.path(), "n", 0, "SCAN.LOG", 0, c.renumbered);
      ASSERT_EQ(ran.diagnostics.size(), 1u);
      EXPECT_TRUE(ran.diagnostics[0].starts_with(c.said)) << ran.diagnostics[0];
      if (c.said == kRecovered) {
        EXPECT_EQ(ran.exit_code, 0);
        EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                         Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
      } else {
        EXPECT_EQ(ran.exit_code, 2);
        EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), killed));
      }
    }
  }
}

// Putting a killed run's disk back that fails for a reason that stays (the
// folder's permissions, a file the system does not let anyone change, a disk
// mounted for reading only: what root too meets, so the failures are made)
// says what stops it and what to do about it, not only "run again", which
// would be refused the same way for ever; a failure that may pass says to run
// again. Once what stops it is gone, running again or doing as said by hand
// puts the log back.
TEST_F(RunRecordTest, PuttingBackThatWouldFailAgainSaysWhatStopsIt) {
  using Op = FaultyFileSystem::Op;
  struct Case {
    const char* label;
    Op op;  // the call of the rerun that fails: the first of them
    int host_error;
    std::string said;  // after the safe log
    long k = 1;        // or this one
  };
  const std::string failed =
      "a run of SCAN.LOG was killed before it finished, and putting the disk back failed (";
  const std::string renaming = failed + "renaming SCAN.OLD to SCAN.LOG failed with ";
  const std::string deleting = failed + "deleting SCAN.LOG failed with ";
  const std::string safe = "): the log is safe in SCAN.OLD; ";
  const std::string until = ", and running again is refused the same way until that changes: ";
  const std::string by_hand =
      ", then run again, or rename SCAN.OLD to SCAN.LOG by hand and delete " + kRecord;
  const std::string made = "SCAN.LOG is the new log that run made of its records";
  // The new log is moved to a name of the run's own before it is deleted:
  // the log's rename back is the second.
  const Case cases[] = {
      {"an immutable log", Op::kRename, EPERM,
       renaming + "error 75" + safe +
           "the system does not permit SCAN.OLD to be renamed (SCAN.OLD or its folder may be "
           "immutable or append-only, or the folder sticky and another user's)" +
           until + "remove what stops it" + by_hand,
       2},
      {"renaming in a read-only folder", Op::kRename, EACCES,
       renaming + "error 75" + safe +
           "the folder SCAN.OLD is in does not let it be renamed (the folder cannot be written "
           "to)" +
           until + "make that folder writable (as its owner)" + by_hand,
       2},
      {"renaming on a read-only disk", Op::kRename, EROFS,
       renaming + "error 70" + safe + "the disk SCAN.OLD is on is mounted for reading only" +
           until + "mount it for writing" + by_hand,
       2},
      {"renaming, failing once", Op::kRename, EIO,
       renaming + "error 57" + safe + "run again to finish putting it back", 2},
      {"deleting in a read-only folder", Op::kRemove, EACCES,
       deleting + "error 75" + safe + made +
           ", but the folder SCAN.LOG is in does not let it be deleted (the folder cannot be "
           "written to): make that folder writable (as its owner), then run again"},
      {"deleting an immutable new log", Op::kRemove, EPERM,
       deleting + "error 75" + safe + made +
           ", but the system does not permit SCAN.LOG to be deleted (SCAN.LOG or its folder may "
           "be immutable or append-only, or the folder sticky and another user's): remove what "
           "stops it, then run again"},
      {"deleting, failing once", Op::kRemove, EIO,
       deleting + "error 57" + safe + made + ": delete it by hand, then run again"},
      // Moving the new log aside fails as its deletion would.
      {"moving the new log aside in a read-only folder", Op::kRename, EACCES,
       deleting + "error 75" + safe + made +
           ", but the folder SCAN.LOG is in does not let it be deleted (the folder cannot be "
           "written to): make that folder writable (as its owner), then run again"},
      {"moving the new log aside, failing once", Op::kRename, EIO,
       deleting + "error 57" + safe + made + ": delete it by hand, then run again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    Restore(dir.path(), {{"SCAN.LOG", log_}, {kTwin, kTwinBytes}});
    {
      // Killed once the log lies aside and the new log is made.
      testing::ScopedChdir cd(dir.path());
      PosixFileSystem posix;
      PutBack put_back(posix, kRecordSites);
      MoveAsideAndMakeNewLog(posix, put_back);
    }
    const Entries killed = testing::Snapshot(dir.path());
    const Ran ran = RunIn(dir.path(), "n", 0, "SCAN.LOG", 0, 0, [&](FaultyFileSystem& faulty) {
      faulty.FailCall(c.op, c.k, c.host_error);
    });
    EXPECT_EQ(ran.exit_code, 2);
    EXPECT_EQ(ran.diagnostics, std::vector<std::string>{c.said});
    Entries left = killed;
    const bool renaming_back = c.op == Op::kRename && c.k == 2;
    if (renaming_back) left.erase("SCAN.LOG");
    EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()), left));
    if (renaming_back) {
      // Done by hand as said; a conversion then converts the whole log.
      fs::rename(dir / "SCAN.OLD", dir / "SCAN.LOG");
      fs::remove(dir / kRecord);
      ExpectConverted(dir.path(), RunIn(dir.path(), "y"));
    } else {
      const Ran next = RunIn(dir.path(), "n");
      EXPECT_EQ(next.exit_code, 0);
      EXPECT_EQ(next.diagnostics, std::vector<std::string>{kRecovered});
      EXPECT_TRUE(testing::SameEntries(testing::Snapshot(dir.path()),
                                       Entries{{"SCAN.LOG", log_}, {kTwin, kTwinBytes}}));
    }
  }
}

// The record's steps come in one order: written before anything else is
// added to it, deleted once, and nothing added once the run stands or was
// put back. A step out of turn is a fault of the program, never a silent
// write to a record that is gone.
TEST_F(RunRecordTest, TheRecordsStepsOutOfTurnAreRefused) {
  testing::TempDir dir;
  Restore(dir.path(), {{"SCAN.LOG", log_}});
  testing::ScopedChdir cd(dir.path());
  PosixFileSystem posix;
  FileSystem::FileId log;
  ASSERT_EQ(posix.IdentifyEntry("SCAN.LOG", &log), 0);
  testing::FakeDiagnostics diagnostics;
  {
    PutBack put_back(posix, kRecordSites);
    EXPECT_THROW(put_back.LogMoved(log), std::logic_error) << "before the record is written";
    EXPECT_THROW(put_back.TemporaryMade("SCAN-DUPSWEEP-1.TMP"), std::logic_error);
    EXPECT_THROW(put_back.Commit(), std::logic_error);
    EXPECT_FALSE(put_back.Undo({}, diagnostics)) << "nothing to put back";
    put_back.WriteRecord(kRecord, "SCAN.LOG", "SCAN.OLD", log);
    EXPECT_THROW(put_back.WriteRecord(kRecord, "SCAN.LOG", "SCAN.OLD", log), std::logic_error);
    put_back.LogMoved(log);
    put_back.Commit();
    EXPECT_FALSE(testing::Snapshot(dir.path()).count(kRecord)) << "deleted by Commit";
    EXPECT_THROW(put_back.Commit(), std::logic_error) << "deleted twice";
    EXPECT_THROW(put_back.OutputMade({"SCAN.TRE", log}), std::logic_error) << "once the run stands";
    EXPECT_FALSE(put_back.Undo({}, diagnostics)) << "the run stands";
  }
  {
    PutBack put_back(posix, kRecordSites);
    put_back.WriteRecord(kRecord, "SCAN.LOG", "SCAN.OLD", log);
    EXPECT_FALSE(put_back.Undo({}, diagnostics)) << "only the record to take away, silently";
    EXPECT_FALSE(testing::Snapshot(dir.path()).count(kRecord)) << "deleted by Undo";
    EXPECT_THROW(put_back.LogMoved(log), std::logic_error) << "once put back";
    EXPECT_THROW(put_back.Commit(), std::logic_error);
  }
  EXPECT_EQ(diagnostics.lines, std::vector<std::string>{});
}

}  // namespace
}  // namespace dupsweep
