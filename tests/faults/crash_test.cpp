// The program stopped from outside while it converts a large log: killed
// outright at random moments, or asked to stop by a signal it catches.
// Whatever the moment, the log's bytes must survive under exactly one name,
// and what the outputs hold must be what a clean run writes, cut short; the
// next run puts a killed run's disk back before it does anything else, and a
// caught signal has the run put it back itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "child_process.h"
#include "conversion_model.h"
#include "failure_and_snapshot.h"
#include "temp_dir.h"

namespace dupsweep::faults {
namespace {

namespace fs = std::filesystem;
using testing::Entries;

// A log that takes the program a few hundred milliseconds: a million
// records, about half of them repeats.
const std::string& LargeLog() {
  static const std::string log = MakeLog(1000000, 700000, 9);
  return log;
}

const Conversion& LargeLogConverted() {
  static const Conversion conversion = Convert(LargeLog());
  return conversion;
}

std::vector<std::string> NamesOf(const Entries& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// The folder after the rerun of a killed run: answered n, the log alone as it
// was, under its own name; answered y, the whole log converted.
void ExpectRerunLeft(const fs::path& dir, bool yes, const std::string& log,
                     const Conversion& clean) {
  const Entries after = FilesIn(dir);
  if (!yes) {
    EXPECT_TRUE(testing::SameEntries(after, Entries{{"SCAN.LOG", log}})) << "answered n";
    return;
  }
  ASSERT_EQ(NamesOf(after),
            (std::vector<std::string>{"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"}));
  EXPECT_TRUE(SameBytes(after.at("SCAN.OLD"), log));
  EXPECT_TRUE(SameBytes(after.at("SCAN.LOG"), clean.new_log));
  EXPECT_TRUE(SameBytes(after.at("SCAN.DUP"), clean.dups));
  EXPECT_TRUE(SameBytes(after.at("SCAN.TRE"), clean.tree));
}

const std::string kRecord = "SCAN-RUN";
const char* const kOutputs[] = {"SCAN.LOG", "SCAN.TRE", "SCAN.DUP"};
const std::string kRecovered =
    "dupsweep: a run of SCAN.LOG was killed before it finished; its outputs are deleted and "
    "SCAN.LOG is back under its own name\n";
const std::string kRecordOnly =
    "dupsweep: deleted SCAN-RUN, left by a run that had not moved SCAN.LOG aside\n";

// Whether a run record (as its bytes) says that the run made `entry`: it
// writes that down just after it created the file, so a run killed in
// between leaves an output it made that the record does not name.
bool RecordSaysMade(const std::string& record, const std::string& entry) {
  const std::string tail = " " + std::to_string(entry.size()) + ":" + entry;
  std::size_t start = 0;
  while (start < record.size()) {
    const std::size_t end = std::min(record.find('\n', start), record.size());
    const std::string_view line = std::string_view(record).substr(start, end - start);
    if (line.starts_with("made ") && line.ends_with(tail)) return true;
    start = end + 1;
  }
  return false;
}

// What the next run says of a killed run's disk `files` whose new log was
// made and not yet written down: the refusal, and steps that move that file
// aside and delete only the outputs the record names as made.
std::string NewLogUnlisted(const Entries& files) {
  std::string steps;
  for (const char* name : {"SCAN.TRE", "SCAN.DUP"}) {
    if (files.count(name) != 0) steps += std::string("delete ") + name + ", ";
  }
  return "dupsweep: " + kRecord +
         " records a run that did not finish, and SCAN.OLD is the log it moved aside, but "
         "SCAN.LOG could not be shown to be the new log that run made (" +
         kRecord +
         " has no line for it): nothing was changed; to put the set back, move SCAN.LOG to "
         "another name (it could not be shown to be that run's), " +
         steps + "rename SCAN.OLD to SCAN.LOG, then delete " + kRecord +
         "; or move SCAN.LOG away and run again\n";
}

// Killed outright at random moments; then run again, answered y or n by
// turns. The killed run leaves its record from the moment before it moves
// the log until its pass has closed the files; the next run finds it, takes
// the outputs away and gives the log its name back before anything else.
TEST(Crash, KilledAtAnyMomentThenARerunPutsTheDiskBackFirst) {
  const std::string& log = LargeLog();
  const Conversion& clean = LargeLogConverted();

  // How long a whole run takes here, to spread the moments over it.
  std::chrono::steady_clock::duration whole{};
  {
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    const auto start = std::chrono::steady_clock::now();
    const Ran ran = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt});
    whole = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(ran.exit.code, 0) << ran.out;
    const Entries files = FilesIn(dir.path());
    ASSERT_TRUE(SameBytes(files.at("SCAN.LOG"), clean.new_log));
    ASSERT_TRUE(SameBytes(files.at("SCAN.DUP"), clean.dups));
    ASSERT_EQ(files.count(kRecord), 0u);
  }

  constexpr int kTrials = 50;
  constexpr int kReruns = 8;
  std::mt19937 random(20261222);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count() * 11 / 10);
  int before_rename = 0, during_pass = 0, finished = 0, reruns_y = 0, reruns_n = 0, unlisted = 0,
      new_log_refused = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const long delay_us = moment(random);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", killed after " + std::to_string(delay_us) +
                 " us");
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    Child child({{"scan.log"}, dir.path(), false, std::nullopt});
    child.Send("y\n");
    child.CloseInput();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    child.Signal(SIGKILL);
    const Child::Exit exit = child.Wait();
    ASSERT_FALSE(exit.timed_out);

    const Entries files = FilesIn(dir.path());
    for (const std::string& name : NamesOf(files)) {
      EXPECT_TRUE(name == "SCAN.LOG" || name == "SCAN.OLD" || name == "SCAN.TRE" ||
                  name == "SCAN.DUP" || name == kRecord)
          << "unexpected " << name;
    }
    int copies = 0;
    for (const auto& [name, bytes] : files) copies += bytes == log ? 1 : 0;
    EXPECT_EQ(copies, 1) << "the log's bytes must lie under exactly one name";
    const bool recorded = files.count(kRecord) != 0;
    const bool moved = files.count("SCAN.OLD") != 0;
    std::string recovery_line;
    if (!moved) {
      ++before_rename;
      EXPECT_TRUE(files.count("SCAN.LOG") != 0 && files.at("SCAN.LOG") == log);
      if (recorded) recovery_line = kRecordOnly;
    } else if (recorded) {
      ++during_pass;
      EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log)) << "SCAN.OLD";
      if (files.count("SCAN.LOG") != 0) {
        EXPECT_TRUE(IsPrefix(files.at("SCAN.LOG"), clean.new_log)) << "new log";
      }
      if (files.count("SCAN.DUP") != 0) {
        EXPECT_TRUE(IsPrefix(files.at("SCAN.DUP"), clean.dups)) << "duplicates file";
      }
      recovery_line = kRecovered;
    } else {
      // Killed after the pass had closed its files and deleted the record:
      // the run stands.
      ++finished;
      EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log)) << "SCAN.OLD";
      EXPECT_TRUE(SameBytes(files.at("SCAN.LOG"), clean.new_log)) << "new log";
      EXPECT_TRUE(SameBytes(files.at("SCAN.DUP"), clean.dups)) << "duplicates file";
      EXPECT_TRUE(SameBytes(files.at("SCAN.TRE"), clean.tree)) << "index file";
      continue;
    }
    // Killed in the moment between making an output and writing it down.
    // Under the index's or the repeats' name, the empty file under the name
    // the record gave just before is the run's, and goes with the others.
    // Under the log's own name, nothing tells it from a fresh log that the
    // user's scanner started since and holds open (deleted, what it wrote
    // next would be lost): the run refuses, changes nothing, and says how
    // to put the set back; done as it says, the next run puts it back.
    const bool new_log_unlisted = moved && recorded && files.count("SCAN.LOG") != 0 &&
                                  !RecordSaysMade(files.at(kRecord), "SCAN.LOG");
    if (new_log_unlisted) {
      ++new_log_refused;
      EXPECT_EQ(files.at("SCAN.LOG"), "") << "written to before its made line";
      const Ran refused = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt}, "y\n");
      EXPECT_EQ(refused.exit.code, 2) << refused.err;
      EXPECT_EQ(refused.err, NewLogUnlisted(files));
      EXPECT_TRUE(testing::SameEntries(FilesIn(dir.path()), files)) << "nothing was changed";
      testing::TempDir away;
      fs::rename(dir / "SCAN.LOG", away / "SCAN.LOG");
      // The log's bytes were never in it: nothing of the log is in the file moved away.
      EXPECT_EQ(testing::ReadFile(away / "SCAN.LOG"), "");
    }
    // A few reruns are enough to show both answers; each costs a whole run.
    if (recovery_line.empty() || (reruns_y + reruns_n >= kReruns && !new_log_unlisted)) continue;
    if (moved && std::any_of(std::begin(kOutputs), std::end(kOutputs), [&](const char* name) {
          return files.count(name) != 0 && !RecordSaysMade(files.at(kRecord), name);
        })) {
      ++unlisted;
    }

    // The rerun: answered y, a clean conversion of the whole log; answered n,
    // the disk as before the killed run.
    const bool yes = (reruns_y + reruns_n) % 2 == 0;
    ++(yes ? reruns_y : reruns_n);
    const Ran rerun =
        RunProgram({{"scan.log"}, dir.path(), false, std::nullopt}, yes ? "y\n" : "n\n");
    EXPECT_EQ(rerun.exit.code, 0) << rerun.out;
    EXPECT_EQ(rerun.err, recovery_line);
    ASSERT_NO_FATAL_FAILURE(ExpectRerunLeft(dir.path(), yes, log, clean));
  }
  std::printf(
      "%d trials: %d killed before the rename, %d after it (%d as an output was being written "
      "down, %d of them the new log), %d after the pass; reruns: %d answered y, %d answered n\n",
      kTrials, before_rename, during_pass, unlisted, new_log_refused, finished, reruns_y, reruns_n);
}

// Killed while the index is worked out in slices: the run record lists the
// temporary files as they are made, and the next run deletes them with the
// outputs. The kill comes once temporary files are there; each is listed
// before it is made, so whatever moment the kill hits, none is left.
TEST(Crash, KilledDuringASlicedRunThenARerunDeletesItsTemporaryFiles) {
  const std::string& log = LargeLog();
  const Conversion& clean = LargeLogConverted();
  const auto temporaries = [](const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".TMP")) names.push_back(name);
    }
    return names;
  };
  int killed = 0;
  for (int trial = 0; trial < 6 && killed < 2; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    Child child({{"--memory", "1M", "scan.log"}, dir.path(), false, std::nullopt});
    child.Send("y\n");
    child.CloseInput();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (temporaries(dir.path()).size() < 3 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Mostly past the moment a file is made and not yet written down.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    child.Signal(SIGKILL);
    ASSERT_FALSE(child.Wait().timed_out);
    const std::vector<std::string> left = temporaries(dir.path());
    ASSERT_FALSE(left.empty()) << "killed before any temporary file was made";
    const Entries files = FilesIn(dir.path());
    if (files.count(kRecord) == 0) continue;  // the run had finished
    const std::string& record = files.at(kRecord);
    const bool all_listed = std::all_of(left.begin(), left.end(), [&](const std::string& name) {
      return record.find(std::to_string(name.size()) + ":" + name + "\n") != std::string::npos;
    });
    EXPECT_TRUE(all_listed) << "the record does not list every temporary file:\n" << record;
    ++killed;
    EXPECT_TRUE(SameBytes(files.at("SCAN.OLD"), log));
    // Who each file is goes into the record just after it is made: one the
    // kill caught in between is empty, under a name listed just before it
    // was made, and the next run deletes it with the others.
    for (const std::string& name : left) {
      if (!RecordSaysMade(record, name)) {
        EXPECT_EQ(fs::file_size(dir / name), 0u) << name;
      }
    }

    // Answered n the first time, y the second: the disk as before the killed
    // run, or the whole log converted; no temporary file left either way.
    const bool yes = killed == 2;
    const Ran rerun = RunProgram({{"--memory", "1M", "scan.log"}, dir.path(), false, std::nullopt},
                                 yes ? "y\n" : "n\n");
    EXPECT_EQ(rerun.exit.code, 0) << rerun.out;
    EXPECT_EQ(rerun.err, kRecovered);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(ExpectRerunLeft(dir.path(), yes, log, clean));
  }
  EXPECT_EQ(killed, 2) << "the runs finished before they could be killed";
}

// Killed while the index is worked out in slices, once the pass has deleted a
// temporary file that the record lists; then another user puts a file of
// theirs (or a link) under that name, in a folder everybody may write to.
// The next run deletes only temporary files the killed run made and had not
// deleted: the file put there is left, with its bytes, and named; the log is
// back under its own name all the same.
TEST(Crash, FilesPutUnderTheTemporaryFilesNamesAfterAKillAreLeft) {
  const std::string& log = LargeLog();
  const std::string theirs = "notes of another user\n";
  struct Case {
    const char* label;
    bool link;
  };
  for (const Case c : {Case{"another user's file", false}, Case{"a link to a file", true}}) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    std::string name;  // the temporary file deleted and taken over
    for (int attempt = 0; attempt < 5 && name.empty(); ++attempt) {
      for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
      testing::WriteFile(dir / "SCAN.LOG", log);
      Child child({{"--memory", "1M", "scan.log"}, dir.path(), false, std::nullopt});
      child.Send("y\n");
      child.CloseInput();
      // Any temporary file seen on disk and gone since was deleted by the
      // pass (a name is listed before its file is made, so the record alone
      // cannot tell). Which one goes first depends on the engine: the first
      // slice's file, say, can live until the tree is written.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      std::set<std::string> made;
      std::string gone;
      while (gone.empty() && std::chrono::steady_clock::now() < give_up) {
        std::error_code ec;
        for (fs::directory_iterator it(dir.path(), ec), end; !ec && it != end; it.increment(ec)) {
          const std::string entry = it->path().filename().string();
          if (entry.ends_with(".TMP")) made.insert(entry);
        }
        for (const std::string& temporary : made) {
          if (!fs::exists(fs::symlink_status(dir / temporary, ec))) {
            gone = temporary;
            break;
          }
        }
        if (gone.empty()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      child.Signal(SIGKILL);
      ASSERT_FALSE(child.Wait().timed_out);
      if (!gone.empty() && fs::exists(dir / kRecord) && !fs::exists(dir / gone) &&
          testing::ReadFile(dir / kRecord).find(":" + gone + "\n") != std::string::npos) {
        name = gone;
      }
    }
    ASSERT_FALSE(name.empty()) << "never killed once a temporary file was deleted";
    const fs::path planted = dir / name;
    const fs::path target = dir / "TARGET.TXT";
    testing::WriteFile(target, theirs);
    if (c.link) {
      fs::create_symlink("TARGET.TXT", planted);
    } else {
      testing::WriteFile(planted, theirs);
    }
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    const Ran rerun =
        RunProgram({{"--memory", "1M", "scan.log"}, dir.path(), false, std::nullopt}, "n\n");
    EXPECT_EQ(rerun.exit.code, 0) << rerun.err;
    // The kill may also have caught another temporary file made and not yet
    // written down: then the line names both.
    const std::size_t verdict = std::min(rerun.err.find(" is not a file that run made"),
                                         rerun.err.find(" are not files that run made"));
    ASSERT_NE(verdict, std::string::npos) << rerun.err;
    const std::size_t clause = rerun.err.rfind("; ", verdict);
    ASSERT_NE(clause, std::string::npos) << rerun.err;
    EXPECT_NE(rerun.err.substr(clause, verdict - clause).find(name), std::string::npos)
        << rerun.err;
    ASSERT_TRUE(fs::exists(fs::symlink_status(planted))) << "the file put there is gone";
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(planted)), c.link);
    EXPECT_EQ(testing::ReadFile(planted), theirs);
    EXPECT_EQ(testing::ReadFile(target), theirs);
    EXPECT_TRUE(SameBytes(testing::ReadFile(dir / "SCAN.LOG"), log)) << "the log is not back";
    EXPECT_FALSE(fs::exists(dir / kRecord));
  }
}

// A run in many slices (a tiny memory budget) writes a line for each of its
// temporary files: killed once its record is far longer than a page, the
// next run still reads all of it and puts the disk back.
TEST(Crash, KilledOnceItsRecordIsLongTheNextRunStillPutsItBack) {
  const std::string& log = LargeLog();
  testing::TempDir dir;
  std::uintmax_t record_size = 0;
  for (int attempt = 0; attempt < 3 && record_size <= 200000; ++attempt) {
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    testing::WriteFile(dir / "SCAN.LOG", log);
    Child child({{"--memory", "64K", "scan.log"}, dir.path(), false, std::nullopt});
    child.Send("y\n");
    child.CloseInput();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (std::chrono::steady_clock::now() < give_up) {
      const std::uintmax_t size = fs::file_size(dir / kRecord, ec);
      if (!ec && size > 200000) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    child.Signal(SIGKILL);
    ASSERT_FALSE(child.Wait().timed_out);
    record_size = fs::file_size(dir / kRecord, ec);
    if (ec) record_size = 0;
  }
  ASSERT_GT(record_size, 200000u) << "never killed with a long record";
  const Ran rerun =
      RunProgram({{"--memory", "64K", "scan.log"}, dir.path(), false, std::nullopt}, "n\n");
  EXPECT_EQ(rerun.exit.code, 0) << rerun.err;
  // A temporary file made but not yet written down when the kill came is
  // the empty one under a name listed just before: deleted with the others.
  EXPECT_EQ(rerun.err, kRecovered);
  EXPECT_TRUE(testing::SameEntries(FilesIn(dir.path()), Entries{{"SCAN.LOG", log}}));
}

// Whether the file system of `dir` tells when a file was made: a file number
// freed by a deletion is given to the next new file at once on many of them.
bool TellsBirthTimes(const fs::path& dir) {
  struct statx sx {};
  return statx(AT_FDCWD, dir.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0;
}

// Killed outright in its pass; then someone puts files of their own under
// the outputs' names before the next run: a new log where the log was, a
// file in place of the index or the duplicates file, deleted and written
// anew or renamed over the run's. The next run, answered n, deletes only
// files the killed run made, and no byte of the others is lost. The log
// gets its name back when the name is free; when another file holds it,
// nothing is changed, and the advice, followed, puts the set back.
TEST(Crash, FilesPutUnderTheOutputsNamesAfterAKillSurviveByteForByte) {
  const std::string& log = LargeLog();
  const std::string mine = MakeLog(3, 3, 77);
  const std::string planted = "a file of someone else's\n";
  const auto anew = [](const fs::path& path, const std::string& bytes) {
    fs::remove(path);
    testing::WriteFile(path, bytes);
  };
  const auto over = [](const fs::path& path, const std::string& bytes) {
    testing::WriteFile(path.string() + ".new", bytes);
    fs::rename(path.string() + ".new", path);
  };
  // Written to by name, in place: the same file, its birth time and all.
  const auto append = [](const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  };
  struct Case {
    const char* label;
    std::function<void(const fs::path& dir)> plant;
    Entries put;                // what was put where, which must survive
    bool same_numbers = false;  // a deletion first: the same file number may come back
  };
  const Case cases[] = {
      {"a new log of three records where the log was",
       [&](const fs::path& dir) { anew(dir / "SCAN.LOG", mine); },
       {{"SCAN.LOG", mine}},
       true},
      {"SCAN.TRE deleted and written anew",
       [&](const fs::path& dir) { anew(dir / "SCAN.TRE", planted); },
       {{"SCAN.TRE", planted}},
       true},
      {"SCAN.DUP deleted and written anew",
       [&](const fs::path& dir) { anew(dir / "SCAN.DUP", planted); },
       {{"SCAN.DUP", planted}},
       true},
      {"another file renamed over the new log",
       [&](const fs::path& dir) { over(dir / "SCAN.LOG", mine); },
       {{"SCAN.LOG", mine}}},
      {"another file renamed over SCAN.TRE",
       [&](const fs::path& dir) { over(dir / "SCAN.TRE", planted); },
       {{"SCAN.TRE", planted}}},
      {"another file renamed over SCAN.DUP",
       [&](const fs::path& dir) { over(dir / "SCAN.DUP", planted); },
       {{"SCAN.DUP", planted}}},
      {"the new log written anew in place, by its name",
       [&](const fs::path& dir) { testing::WriteFile(dir / "SCAN.LOG", mine); },
       {{"SCAN.LOG", ""}}},
      {"records added to the end of the new log",
       [&](const fs::path& dir) { append(dir / "SCAN.LOG", mine); },
       {{"SCAN.LOG", ""}}},
      {"records added to the end of SCAN.DUP",
       [&](const fs::path& dir) { append(dir / "SCAN.DUP", mine); },
       {{"SCAN.DUP", ""}}},
      {"SCAN.TRE written anew in place",
       [&](const fs::path& dir) { testing::WriteFile(dir / "SCAN.TRE", planted); },
       {{"SCAN.TRE", ""}}},
      {"all three outputs replaced",
       [&](const fs::path& dir) {
         over(dir / "SCAN.LOG", mine);
         over(dir / "SCAN.TRE", planted);
         over(dir / "SCAN.DUP", planted + planted);
       },
       {{"SCAN.LOG", mine}, {"SCAN.TRE", planted}, {"SCAN.DUP", planted + planted}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    if (c.same_numbers && !TellsBirthTimes(dir.path())) {
      std::printf("skipped \"%s\": the file system does not tell birth times\n", c.label);
      continue;
    }
    // Killed once every output is made (and written down), well in the pass.
    Entries killed;
    for (int attempt = 0; attempt < 5 && killed.count(kRecord) == 0; ++attempt) {
      testing::WriteFile(dir / "SCAN.LOG", log);
      for (const char* name : {"SCAN.OLD", "SCAN.TRE", "SCAN.DUP", "SCAN-RUN"})
        fs::remove(dir / name);
      Child child({{"scan.log"}, dir.path(), false, std::nullopt});
      child.Send("y\n");
      child.CloseInput();
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!fs::exists(dir / "SCAN.DUP") && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      child.Signal(SIGKILL);
      ASSERT_FALSE(child.Wait().timed_out);
      killed = FilesIn(dir.path());
    }
    ASSERT_EQ(killed.count(kRecord), 1u) << "every run finished before it was killed";
    ASSERT_TRUE(SameBytes(killed.at("SCAN.OLD"), log));
    c.plant(dir.path());
    const Entries before = FilesIn(dir.path());
    // What was put there, as the folder now holds it.
    Entries put = c.put;
    for (auto& [name, bytes] : put) bytes = before.at(name);

    // Answered y: whatever recovery left must survive the conversion too.
    const Ran rerun = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt}, "y\n");
    Entries want = put;
    if (put.count("SCAN.LOG") != 0) {
      // Another file holds the log's name: nothing is changed.
      EXPECT_EQ(rerun.exit.code, 2);
      EXPECT_TRUE(rerun.err.starts_with(
          "dupsweep: " + kRecord +
          " records a run that did not finish, and SCAN.OLD is the log it moved aside, but "
          "SCAN.LOG is not the new log that run made: nothing was changed; to put the set "
          "back, move SCAN.LOG to another name"))
          << rerun.err;
      EXPECT_EQ(std::count(rerun.err.begin(), rerun.err.end(), '\n'), 1) << rerun.err;
      EXPECT_TRUE(testing::SameEntries(FilesIn(dir.path()), before));
      // As the advice says: that file moved away, and run again.
      fs::rename(dir / "SCAN.LOG", dir / "MINE.LOG");
      const Ran again = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt}, "n\n");
      // It stops there when it left files under the other outputs' names.
      EXPECT_EQ(again.exit.code, put.size() == 1 ? 0 : 2) << again.err;
      want.erase("SCAN.LOG");
      want["MINE.LOG"] = put.at("SCAN.LOG");
    } else {
      // And the run goes no further: converting would delete it.
      EXPECT_EQ(rerun.exit.code, 2) << rerun.err;
      EXPECT_EQ(rerun.err,
                "dupsweep: a run of SCAN.LOG was killed before it finished; its outputs are "
                "deleted and SCAN.LOG is back under its own name; " +
                    put.begin()->first +
                    " is not a file that run made, and was left as it is; converting would "
                    "delete it, so nothing more was done: move it away, then run again\n");
    }
    want["SCAN.LOG"] = log;
    EXPECT_TRUE(testing::SameEntries(FilesIn(dir.path()), want));
  }
}

// The log grows, or is cut short, while the prompt waits; the run is then
// killed outright in its pass. The record holds who the log was once moved,
// so the next run, answered n, puts back the log as it was at the rename:
// nothing of it is lost, and no advice is needed.
TEST(Crash, KilledAfterTheLogChangedAtThePromptTheNextRunPutsItAllBack) {
  const std::string& log = LargeLog();
  const std::string more = MakeLog(1000, 1000, 4);
  int put_back = 0;
  for (const bool grow : {true, false}) {
    SCOPED_TRACE(grow ? "grown at the prompt" : "cut short at the prompt");
    const std::string changed = grow ? log + more : log.substr(0, log.size() / 2);
    testing::TempDir dir;
    testing::WriteFile(dir / "SCAN.LOG", log);
    Child child({{"scan.log"}, dir.path(), false, std::nullopt});
    ASSERT_TRUE(child.WaitForOutput("Do you want to proceed (y/N)? ")) << child.out();
    testing::WriteFile(dir / "SCAN.LOG", changed);  // rewritten in place: the same file
    child.Send("y\n");
    child.CloseInput();
    // Killed once the log lies aside and the pass has begun: every output
    // made and written down in the record.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto in_the_pass = [&] {
      if (!fs::exists(dir / "SCAN.OLD")) return false;
      std::ifstream record(dir / kRecord, std::ios::binary);
      if (!record) return true;  // the run finished first: its record is deleted
      const std::string bytes{std::istreambuf_iterator<char>(record),
                              std::istreambuf_iterator<char>()};
      return RecordSaysMade(bytes, "SCAN.DUP");
    };
    while (!in_the_pass() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    child.Signal(SIGKILL);
    const Child::Exit exit = child.Wait();
    ASSERT_FALSE(exit.timed_out);
    const Entries killed = FilesIn(dir.path());
    if (killed.count(kRecord) == 0) continue;  // it finished first: nothing to put back
    const Ran rerun = RunProgram({{"scan.log"}, dir.path(), false, std::nullopt}, "n\n");
    EXPECT_EQ(rerun.exit.code, 0) << rerun.err;
    EXPECT_EQ(rerun.err, kRecovered);
    const Entries after = FilesIn(dir.path());
    ASSERT_EQ(NamesOf(after), std::vector<std::string>{"SCAN.LOG"});
    EXPECT_TRUE(SameBytes(after.at("SCAN.LOG"), changed));
    ++put_back;
  }
  // Killed in the pass at least once, or the test showed nothing.
  EXPECT_GT(put_back, 0);
  std::printf("%d of 2 runs killed in their pass and put back by the next\n", put_back);
}

struct Stop {
  const char* name;
  int signal;
  int exit_code;
};
void PrintTo(const Stop& c, std::ostream* os) {
  *os << c.name;
}

class StopSignal : public ::testing::TestWithParam<Stop> {};

// Sent once the progress line has been repainted, well into the pass: the
// pass ends at the next record, the outputs are taken away, the log gets its
// name back, and the terminal is put back as it was.
TEST_P(StopSignal, DuringThePassPutsTheDiskAndTheTerminalBack) {
  const Stop& stop = GetParam();
  const std::string& log = LargeLog();
  testing::TempDir dir;
  testing::WriteFile(dir / "SCAN.LOG", log);

  Child child({{"scan.log"}, dir.path(), true, std::nullopt});
  ASSERT_TRUE(child.WaitForOutput("Do you want to proceed (y/N)? ")) << child.out();
  ASSERT_TRUE(child.WaitForRawMode());
  child.Send("y\r");
  ASSERT_TRUE(child.WaitForOutput("Working on line: ", 2)) << child.out();
  child.Signal(stop.signal);
  const Child::Exit exit = child.Wait();

  EXPECT_FALSE(exit.timed_out);
  EXPECT_EQ(exit.signal, 0) << "the program must end by itself";
  EXPECT_EQ(exit.code, stop.exit_code);
  EXPECT_EQ(child.out().find("Done!"), std::string::npos);
  EXPECT_EQ(child.out().find("Error"), std::string::npos);
  EXPECT_EQ(child.out().back(), '\n') << "the program ends on a fresh line";

  const termios before = child.TerminalBefore();
  const termios after = child.TerminalNow();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), NCCS),
            std::string(reinterpret_cast<const char*>(before.c_cc), NCCS));

  EXPECT_NE(child.out().find("dupsweep: the run did not finish; SCAN.LOG is back under its own "
                             "name\r\n"),
            std::string::npos)
      << "the diagnostics, on the same terminal";
  const Entries files = FilesIn(dir.path());
  ASSERT_EQ(NamesOf(files), (std::vector<std::string>{"SCAN.LOG"}));
  EXPECT_TRUE(SameBytes(files.at("SCAN.LOG"), log)) << "the log, back under its own name";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(Stop{"SIGINT", SIGINT, 130},
                                           Stop{"SIGTERM", SIGTERM, 143},
                                           Stop{"SIGHUP", SIGHUP, 129},
                                           Stop{"SIGQUIT", SIGQUIT, 131}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dupsweep::faults
