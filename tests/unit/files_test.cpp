// File services: the existence probe, the record-file layer with each kind
// of access, the name operations, faults injected under them, and what the
// run record relies on.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dos_attributes.h"
#include "failure_and_snapshot.h"
#include "faulty_file_system.h"
#include "files/fatal_error.h"
#include "files/file_exists.h"
#include "files/record_files.h"
#include "host_error.h"
#include "host_file_system.h"
#include "platform/error_map.h"
#include "rules/dos_errors.h"
#include "rules/upper_case.h"
#include "temp_dir.h"

#ifdef _WIN32
#include <windows.h>
// after windows.h
#include <aclapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

namespace dupsweep {
namespace {

namespace fs = std::filesystem;
using testing::FailureOf;
using testing::ReadFile;
using testing::Snapshot;
using testing::WriteFile;
using Access = RecordFiles::Access;

constexpr Site kOpenSite{1};
constexpr Site kSite{7};
constexpr Site kLaterSite{8};
constexpr Site kCloseSite{9};

// What FailureOf gives for an error number at a site; {0, 0} for none.
struct Failure : std::pair<int, int> {
  Failure(int number, Site site) : pair(number, static_cast<int>(site)) {}
  Failure(int number, int site) : pair(number, site) {}
};

// `n` bytes that differ from record to record and from a zero fill.
std::string Pattern(std::size_t n, unsigned seed = 0) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
  return bytes;
}

std::string AccessName(Access access) {
  switch (access) {
    case Access::kPerRecord:
      return "PerRecord";
    case Access::kStreamed:
      return "Streamed";
  }
  return "Unknown";
}

void MakeReadOnly(const fs::path& path) {
  testing::SetReadOnly(path);
}

// A temporary working directory with the real file system.
class OnDisk : public ::testing::Test {
 protected:
  OnDisk() : chdir_(dir_.path()) {}
  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  HostFileSystem fs_;
};

using FileExistsTest = OnDisk;

TEST_F(FileExistsTest, FindsEntriesCaseInsensitivelyWithWildcardsAndChangesNothing) {
  WriteFile(dir_ / "scan1.log", "x");
  WriteFile(dir_ / "SCAN22.LOG", "y");
  WriteFile(dir_ / "b\xC3\xA4r.log", "z");
  WriteFile(dir_ / "READONLY.LOG", "r");
  MakeReadOnly(dir_ / "READONLY.LOG");
  fs::create_directories(dir_ / "Data" / "Inner");
  WriteFile(dir_ / "Data" / "notes.txt", "n");
  const auto before = Snapshot(dir_.path());

  const std::pair<const char*, bool> probes[] = {
      {"SCAN1.LOG", true},  // lower case on disk, upper case asked
      {"scan1.log", true},
      {"SCAN22.LOG", true},
      {"SCAN?.LOG", true},
      {"SCAN??.LOG", true},
      {"SCAN???.LOG", false},
      {"*.LOG", true},
      {"*", true},
      {"*.TXT", false},
      {"B\xC3\x84R.LOG", true},
      {"B?R.LOG", true},
      {"READONLY.LOG", true},
      {"DATA", true},  // directories count
      {"DATA/INNER", true},
      {"DA*", true},
      {"DATA/NOTES.TXT", true},
      {"DATA/*.TXT", true},
      {"DATA/*.LOG", false},
      {"DATA/INNER/*", false},
      {"MISSING.LOG", false},
      {"NOSUCH/SCAN1.LOG", false},
      {"NOSUCH/*", false},
      {"SCAN1.LOG/X", false},
      {"", false},
  };
  for (const auto& [name, present] : probes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileExists(fs_, name), present);
  }
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

// The log's folders are found from the name as typed: a folder spelled
// exactly as typed wins over one that differs only in case, which takes no
// part; only where the typed spelling is not there does a case-blind match
// count (capitals first). Every name the run derives keeps those folders.
TEST_F(FileExistsTest, TheLogsFoldersAreFoundFromTheNameAsTyped) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  for (const char* folder : {"data", "DATA", "Mixed", "twins"}) fs::create_directory(dir_ / folder);
  WriteFile(dir_ / "data" / "scan.log", "the log typed");
  WriteFile(dir_ / "DATA" / "scan.log", "another log");
  WriteFile(dir_ / "Mixed" / "Scan.Log", "a log");
  for (const char* entry : {"SCAN.LOG", "Scan.Log", "scan.log"}) {
    WriteFile(dir_ / "twins" / entry, entry);
  }
  fs::create_directory(dir_ / "twins" / "one");
  WriteFile(dir_ / "twins" / "one" / "scan.log", "a log");
  const auto before = Snapshot(dir_.path());
  struct Row {
    const char* typed;
    const char* working;
    const char* on_disk;
    // Where the name cannot be told, and what matches there.
    const char* twins;
    std::vector<std::string> matches;
  };
  const Row rows[] = {
      {"data/scan.log", "data/SCAN.LOG", "data/scan.log", "", {}},
      {"DATA/scan.log", "DATA/SCAN.LOG", "DATA/scan.log", "", {}},
      // Not there as typed, and two match: neither is taken.
      {"Data/scan.log", "Data/SCAN.LOG", "Data/SCAN.LOG", "Data", {"DATA", "data"}},
      {"mixed/SCAN.LOG", "Mixed/SCAN.LOG", "Mixed/Scan.Log", "", {}},
      {"data/new.log", "data/NEW.LOG", "data/NEW.LOG", "", {}},
      {"nosuch/scan.log", "nosuch/SCAN.LOG", "nosuch/SCAN.LOG", "", {}},
      {"data/sc*.log", "data/SC*.LOG", "data/SC*.LOG", "", {}},
      {"./data/../data/scan.log", "./data/../data/SCAN.LOG", "./data/../data/scan.log", "", {}},
      {"scan.log", "SCAN.LOG", "SCAN.LOG", "", {}},
      // Entries: the one spelled as typed, else none of several.
      {"twins/Scan.Log", "twins/SCAN.LOG", "twins/Scan.Log", "", {}},
      {"twins/sCAN.LOG",
       "twins/SCAN.LOG",
       "twins/SCAN.LOG",
       "twins/sCAN.LOG",
       {"SCAN.LOG", "Scan.Log", "scan.log"}},
      {"TWINS/ONE/SCAN.LOG", "twins/one/SCAN.LOG", "twins/one/scan.log", "", {}},
      {"TWINS/ONE/../Scan.log",
       "twins/one/../SCAN.LOG",
       "twins/one/../SCAN.LOG",
       "TWINS/ONE/../Scan.log",
       {"SCAN.LOG", "Scan.Log", "scan.log"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    LogName name = FindLogName(fs_, row.typed);
    EXPECT_EQ(name.shown, UpperCase(row.typed));
    EXPECT_EQ(name.working, row.working);
    EXPECT_EQ(name.on_disk, row.on_disk);
    EXPECT_EQ(EntryOnDisk(fs_, name.working, row.typed), row.on_disk);
    EXPECT_EQ(name.twins.has_value(), *row.twins != '\0');
    if (name.twins) {
      EXPECT_EQ(name.twins->name, row.twins);
      EXPECT_EQ(name.twins->entries, row.matches);
    }
    FindEntryAgain(fs_, name, row.typed);
    EXPECT_EQ(name.on_disk, row.on_disk);
    EXPECT_EQ(name.twins.has_value(), *row.twins != '\0');
  }
  // Looked up again in the folder first found, the entry follows the disk.
  WriteFile(dir_ / "data" / "new.log", "made since");
  EXPECT_EQ(EntryOnDisk(fs_, "data/NEW.LOG", "data/new.log"), "data/new.log");
  LogName again = FindLogName(fs_, "data/NEW.LOG");
  WriteFile(dir_ / "data" / "New.Log", "added beside it");
  FindEntryAgain(fs_, again, "data/NEW.LOG");
  EXPECT_EQ(again.on_disk, "data/NEW.LOG");
  ASSERT_TRUE(again.twins.has_value());
  EXPECT_EQ(again.twins->name, "data/NEW.LOG");
  EXPECT_EQ(again.twins->entries, (std::vector<std::string>{"New.Log", "new.log"}));
  fs::remove(dir_ / "data" / "new.log");
  fs::remove(dir_ / "data" / "New.Log");
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

TEST_F(FileExistsTest, HiddenAndSystemFilesAreNotFound) {
  WriteFile(dir_ / "HIDDEN.LOG", "h");
  WriteFile(dir_ / "SYSTEM.LOG", "s");
  if (!testing::SetDosAttribute(dir_ / "HIDDEN.LOG", testing::DosAttribute::kHidden) ||
      !testing::SetDosAttribute(dir_ / "SYSTEM.LOG", testing::DosAttribute::kSystem)) {
    GTEST_SKIP() << "no hidden or system files on this system";
  }
  for (const char* name : {"HIDDEN.LOG", "hidden.log", "SYSTEM.LOG", "*.LOG", "H?DDEN.*"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileExists(fs_, name));
  }
  RecordFiles files(fs_);
  EXPECT_EQ(FailureOf([&] { files.Delete("HIDDEN.LOG", kSite); }), Failure(53, kSite));
  EXPECT_EQ(FailureOf([&] { files.Delete("SYSTEM.LOG", kSite); }), Failure(53, kSite));
  EXPECT_EQ(Snapshot(dir_.path()).size(), 2u);
}

// The record-file layer over the real file system, once per kind of access.
class RecordFilesTest : public ::testing::TestWithParam<Access> {
 protected:
  RecordFilesTest() : chdir_(dir_.path()), files_(fs_) {}

  int Open(std::string_view name, std::uint32_t length = 70) {
    return files_.Open(name, length, kOpenSite, GetParam());
  }
  // Reads into a buffer that starts out full of 0xEE, so a byte the read
  // leaves alone shows.
  std::string Read(int file, std::uint32_t record, std::size_t length = 70) {
    std::string buffer(length, '\xEE');
    files_.Read(file, record, buffer.data(), kSite);
    return buffer;
  }
  void Write(int file, std::uint32_t record, const std::string& bytes, Site site = kSite) {
    files_.Write(file, record, bytes.data(), site);
  }

  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  HostFileSystem fs_;
  RecordFiles files_;
};

TEST_P(RecordFilesTest, ANewFileIsCreatedEmptyUnderItsNameAndReadsAsZeros) {
  const int file = files_.Create("NEW.DAT", 70, kOpenSite, GetParam());
  EXPECT_TRUE(fs::exists(dir_ / "NEW.DAT"));
  EXPECT_EQ(Read(file, 1), std::string(70, '\0'));
  EXPECT_EQ(Read(file, 9), std::string(70, '\0'));
  EXPECT_EQ(files_.Size(file, kSite), 0u);
  files_.Close(file, kCloseSite);
  EXPECT_EQ(fs::file_size(dir_ / "NEW.DAT"), 0u);
}

TEST_P(RecordFilesTest, APartialRecordReadsItsBytesThenZeros) {
  const std::string content = Pattern(100);
  WriteFile(dir_ / "PART.DAT", content);
  const int file = Open("PART.DAT");
  EXPECT_EQ(Read(file, 1), content.substr(0, 70));
  EXPECT_EQ(Read(file, 2), content.substr(70) + std::string(40, '\0'));
  EXPECT_EQ(Read(file, 3), std::string(70, '\0'));
  files_.Close(file, kCloseSite);
  EXPECT_EQ(ReadFile(dir_ / "PART.DAT"), content);
}

// Told to read ahead in larger blocks, a streamed file views that many
// records at once (the others view what they viewed before); the bytes are
// the file's either way, the last block short.
TEST_P(RecordFilesTest, ReadingInLargerBlocksViewsMoreRecordsAtOnce) {
  constexpr std::uint32_t kRecords = 70000;  // 4.9 MB
  const std::string content = Pattern(std::size_t{kRecords} * 70);
  WriteFile(dir_ / "BIG.DAT", content);
  const int file = Open("BIG.DAT");
  files_.ReadInBlocksOf(file, 2 << 20, kSite);
  std::uint32_t record = 1;
  std::vector<std::uint32_t> counts;
  while (record <= kRecords) {
    const RecordView view = files_.ViewHeld(file, record, kRecords, kSite);
    ASSERT_GT(view.count, 0u);
    ASSERT_EQ(std::string(view.data, std::size_t{view.count} * 70),
              content.substr(std::size_t{record - 1} * 70, std::size_t{view.count} * 70));
    counts.push_back(view.count);
    record += view.count;
  }
  const std::vector<std::uint32_t> streamed = {29959, 29959, 10082};
  if (GetParam() == Access::kStreamed) {
    EXPECT_EQ(counts, streamed);
  } else {
    EXPECT_EQ(counts.size(), kRecords);  // one record a view, as before
  }
  files_.Close(file, kCloseSite);
}

// A block read in larger blocks can be worked on while the next one is read:
// its view still shows its records once the next block is in.
TEST_P(RecordFilesTest, AViewOfLargerBlocksStaysGoodThroughTheNextRead) {
  if (GetParam() != Access::kStreamed) GTEST_SKIP() << "only a streamed file reads ahead";
  constexpr std::uint32_t kRecords = 70000;  // 4.9 MB: three blocks of 2 MiB
  const std::string content = Pattern(std::size_t{kRecords} * 70);
  WriteFile(dir_ / "BIG.DAT", content);
  const int file = Open("BIG.DAT");
  files_.ReadInBlocksOf(file, 2 << 20, kSite);
  RecordView before = files_.ViewHeld(file, 1, kRecords, kSite);
  std::uint32_t first_before = 1;
  while (first_before + before.count <= kRecords) {
    const std::uint32_t next = first_before + before.count;
    const RecordView view = files_.ViewHeld(file, next, kRecords, kSite);
    ASSERT_GT(view.count, 0u);
    EXPECT_EQ(std::string(before.data, std::size_t{before.count} * 70),
              content.substr(std::size_t{first_before - 1} * 70, std::size_t{before.count} * 70))
        << "the block from record " << first_before << " once record " << next << " was read";
    before = view;
    first_before = next;
  }
  EXPECT_EQ(first_before + before.count, kRecords + 1);
  files_.Close(file, kCloseSite);
}

TEST_P(RecordFilesTest, AnExistingFileKeepsItsLengthAndContent) {
  const std::string content = Pattern(200);
  WriteFile(dir_ / "KEEP.DAT", content);
  const int file = Open("KEEP.DAT");
  EXPECT_EQ(files_.Size(file, kSite), 200u);
  EXPECT_EQ(Read(file, 3), content.substr(140) + std::string(10, '\0'));
  files_.Close(file, kCloseSite);
  EXPECT_EQ(ReadFile(dir_ / "KEEP.DAT"), content);
}

TEST_P(RecordFilesTest, WritingTheNextRecordExtendsAndRewritingReplacesInPlace) {
  const std::string content = Pattern(140);
  WriteFile(dir_ / "GROW.DAT", content);
  const int file = Open("GROW.DAT");
  const std::string third = Pattern(70, 3);
  const std::string first = Pattern(70, 5);
  Write(file, 3, third);
  EXPECT_EQ(files_.Size(file, kSite), 210u);
  Write(file, 1, first);
  EXPECT_EQ(Read(file, 1), first);
  EXPECT_EQ(Read(file, 3), third);
  files_.Close(file, kCloseSite);
  EXPECT_EQ(ReadFile(dir_ / "GROW.DAT"), first + content.substr(70) + third);
}

// Reads, views, rewrites, appends and runs of records at random places,
// across block boundaries, against a copy of the file kept in memory.
TEST_P(RecordFilesTest, EveryMixOfReadsAndWritesReachesTheDiskAsWritten) {
  constexpr std::uint32_t kLength = 70;
  constexpr std::uint32_t kRecords = 15200;                 // more than one stream block
  std::string model = Pattern(kRecords * kLength + 33, 1);  // a partial record at the end
  WriteFile(dir_ / "MIX.DAT", model);
  const int file = Open("MIX.DAT");
  std::mt19937 random(20240601);
  const auto records = [&] {
    return static_cast<std::uint32_t>((model.size() + kLength - 1) / kLength);
  };
  const auto expected_at = [&](std::uint64_t offset, std::size_t length) {
    std::string expected = offset < model.size() ? model.substr(offset, length) : "";
    expected.resize(length, '\0');
    return expected;
  };
  for (int step = 0; step < 3000; ++step) {
    const std::uint32_t count = records();
    const std::uint32_t near_boundary[] = {936, 937, 938, 14979, 14980, count, count + 1};
    std::uint32_t record = random() % 4 == 0
                               ? near_boundary[random() % 7]
                               : 1 + static_cast<std::uint32_t>(random() % (count + 1));
    const std::uint64_t offset = static_cast<std::uint64_t>(record - 1) * kLength;
    switch (random() % 4) {
      case 0:
        ASSERT_EQ(Read(file, record), expected_at(offset, kLength))
            << "read of record " << record << " at step " << step;
        break;
      case 1: {
        const auto most = 1 + static_cast<std::uint32_t>(random() % 20000);
        const RecordView view = files_.View(file, record, most, kSite);
        ASSERT_GE(view.count, 1u);
        ASSERT_LE(view.count, most);
        ASSERT_EQ(std::string(view.data, std::size_t{view.count} * kLength),
                  expected_at(offset, std::size_t{view.count} * kLength))
            << "view of " << view.count << " records from " << record << " at step " << step;
        break;
      }
      case 2: {
        const std::string bytes = Pattern(kLength, static_cast<unsigned>(step));
        Write(file, record, bytes);
        if (model.size() < offset + kLength) model.resize(offset + kLength, '\0');
        model.replace(offset, kLength, bytes);
        break;
      }
      default: {
        // Short runs mostly; now and then one of more than a block.
        const auto run = static_cast<std::uint32_t>(random() % 32 == 0 ? 14000 + random() % 20000
                                                                       : 1 + random() % 40);
        const std::string bytes = Pattern(std::size_t{run} * kLength, static_cast<unsigned>(step));
        files_.WriteRun(file, record, run, bytes.data(), kSite);
        if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
        model.replace(offset, bytes.size(), bytes);
        break;
      }
    }
    if (step % 500 == 0) {
      ASSERT_EQ(files_.Size(file, kSite), model.size());
    }
  }
  files_.Close(file, kCloseSite);
  EXPECT_TRUE(ReadFile(dir_ / "MIX.DAT") == model);
}

TEST_P(RecordFilesTest, RecordZeroIsError63) {
  WriteFile(dir_ / "ZERO.DAT", Pattern(70));
  const int file = Open("ZERO.DAT");
  EXPECT_EQ(FailureOf([&] { Read(file, 0); }), Failure(63, kSite));
  EXPECT_EQ(FailureOf([&] { Write(file, 0, Pattern(70, 9)); }), Failure(63, kSite));
  EXPECT_EQ(FailureOf([&] { files_.View(file, 0, 1, kSite); }), Failure(63, kSite));
  EXPECT_EQ(FailureOf([&] { files_.WriteRun(file, 0, 1, Pattern(70, 9).data(), kSite); }),
            Failure(63, kSite));
  files_.Close(file, kCloseSite);
  EXPECT_EQ(ReadFile(dir_ / "ZERO.DAT"), Pattern(70));
}

TEST_P(RecordFilesTest, AnEmptyNameOrOneWithWildcardsIsError64AndCreatesNothing) {
  for (const char* name : {"", "*", "SCAN.*", "SCAN?.LOG", "DIR/*.DAT", "?"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&] { Open(name); }), Failure(64, kOpenSite));
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// Opening is for files that are there: it never creates one, neither under
// the name nor at the far end of a link that leads nowhere.
TEST_P(RecordFilesTest, OpeningAMissingFileIsError53AndCreatesNothing) {
  fs::create_directory(dir_ / "elsewhere");
  if (testing::CanMakeSymlinks()) {
    fs::create_symlink(dir_ / "elsewhere" / "TARGET.DAT", dir_ / "LINK.DAT");
  }
  const auto before = Snapshot(dir_.path());
  for (const bool read_only : {false, true}) {
    for (const char* name : {"MISSING.DAT", "missing.dat", "LINK.DAT"}) {
      SCOPED_TRACE(std::string(name) + (read_only ? " to read" : ""));
      EXPECT_EQ(FailureOf([&] {
                  if (read_only) {
                    files_.OpenToRead(name, 70, kOpenSite, GetParam());
                  } else {
                    Open(name);
                  }
                }),
                Failure(53, kOpenSite));
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_EQ(Snapshot(dir_.path()), before);
}

TEST_P(RecordFilesTest, AReadOnlyFileOpensForReadingAndAWriteToItFailsWith75) {
  const std::string content = Pattern(140);
  WriteFile(dir_ / "RO.DAT", content);
  MakeReadOnly(dir_ / "RO.DAT");
  const int file = Open("RO.DAT");
  EXPECT_EQ(files_.Size(file, kSite), 140u);
  EXPECT_EQ(Read(file, 2), content.substr(70));
  // A write held back reaches the disk at the latest when the file is closed;
  // the failure names the place of the write.
  EXPECT_EQ(FailureOf([&] {
              Write(file, 1, Pattern(70, 4));
              files_.Close(file, kCloseSite);
            }),
            Failure(75, kSite));
  files_.CloseAll();
  EXPECT_EQ(ReadFile(dir_ / "RO.DAT"), content);
  EXPECT_EQ(fs::status(dir_ / "RO.DAT").permissions() & fs::perms::all, fs::perms(0444));
}

TEST_P(RecordFilesTest, ADirectoryFailsToOpenWith75) {
  fs::create_directory(dir_ / "SCAN.LOG");
  EXPECT_EQ(FailureOf([&] { Open("SCAN.LOG"); }), Failure(75, kOpenSite));
  EXPECT_TRUE(fs::is_directory(dir_ / "SCAN.LOG"));
}

TEST_P(RecordFilesTest, AnExistingEntryIsFoundWhateverItsCaseAndANewOneIsCreatedAsNamed) {
  fs::create_directory(dir_ / "Data");
  WriteFile(dir_ / "Data" / "scan.log", Pattern(70));
  const int old_log = Open("DATA/SCAN.LOG");
  EXPECT_EQ(Read(old_log, 1), Pattern(70));
  const int created = files_.Create("DATA/SCAN.TRE", 16, kOpenSite, GetParam());
  Write(created, 1, Pattern(16, 2));
  files_.CloseAll();
  EXPECT_EQ(ReadFile(dir_ / "Data" / "SCAN.TRE"), Pattern(16, 2));
  EXPECT_EQ(Snapshot(dir_.path()).size(), 3u);  // Data, its log and the new file
}

// Outputs are always new files: created under exactly their upper-case name
// (the folders on the way found whatever their case), never an existing file
// opened in place, and a case twin is another file, left alone.
TEST_P(RecordFilesTest, CreateMakesANewFileUnderExactlyItsNameAndLeavesCaseTwinsAlone) {
  fs::create_directory(dir_ / "Data");
  WriteFile(dir_ / "Data" / "scan.tre", "a twin, 20 bytes....");
  WriteFile(dir_ / "Data" / "SCAN.DUP", "stale");
  if (testing::FileSystemFoldsCase()) {
    // No twin can be made: the other spelling names the file that is there.
    EXPECT_EQ(FailureOf([&] { files_.Create("DATA/SCAN.TRE", 16, kOpenSite, GetParam()); }),
              Failure(58, kOpenSite));
    EXPECT_EQ(ReadFile(dir_ / "Data" / "scan.tre"), "a twin, 20 bytes....");
    EXPECT_TRUE(files_.Created().empty());
    return;
  }
  const int created = files_.Create("data/scan.tre", 16, kOpenSite, GetParam());
  Write(created, 1, Pattern(16, 2));
  EXPECT_EQ(FailureOf([&] { files_.Create("DATA/SCAN.DUP", 70, kOpenSite, GetParam()); }),
            Failure(58, kOpenSite));
  EXPECT_EQ(FailureOf([&] { files_.Create("NOSUCH/SCAN.DUP", 70, kOpenSite, GetParam()); }),
            Failure(53, kOpenSite));
  files_.CloseAll();
  EXPECT_EQ(ReadFile(dir_ / "Data" / "SCAN.TRE"), Pattern(16, 2));
  EXPECT_EQ(ReadFile(dir_ / "Data" / "scan.tre"), "a twin, 20 bytes....");
  EXPECT_EQ(ReadFile(dir_ / "Data" / "SCAN.DUP"), "stale");
  ASSERT_EQ(files_.Created().size(), 1u);
  EXPECT_EQ(files_.Created()[0].name, "data/SCAN.TRE");
  // Who the file is, so that only that file is ever deleted as this output.
  FileSystem::FileId entry;
  ASSERT_EQ(fs_.IdentifyEntry("Data/SCAN.TRE", &entry), 0);
  ASSERT_TRUE(files_.Created()[0].id.has_value());
  EXPECT_TRUE(files_.Created()[0].id->SameFile(entry));
}

// The folders of a name are taken as given, only its entry upper-cased: a
// folder spelled in capitals beside the one named takes no part.
TEST_P(RecordFilesTest, TheFoldersOfANameAreTakenAsGivenAndItsEntryInCapitals) {
  if (testing::FileSystemFoldsCase()) GTEST_SKIP() << "names that differ in case are one name";
  fs::create_directory(dir_ / "data");
  fs::create_directory(dir_ / "DATA");
  WriteFile(dir_ / "data" / "SCAN.OLD", Pattern(70));
  WriteFile(dir_ / "DATA" / "SCAN.OLD", Pattern(70, 3));
  EXPECT_EQ(Read(Open("data/scan.old"), 1), Pattern(70));
  const int created = files_.Create("data/scan.tre", 16, kOpenSite, GetParam());
  Write(created, 1, Pattern(16, 2));
  files_.Delete("data/SCAN.OLD", kSite);
  files_.CloseAll();
  EXPECT_EQ(ReadFile(dir_ / "data" / "SCAN.TRE"), Pattern(16, 2));
  EXPECT_FALSE(fs::exists(dir_ / "data" / "SCAN.OLD"));
  EXPECT_EQ(ReadFile(dir_ / "DATA" / "SCAN.OLD"), Pattern(70, 3));
  EXPECT_FALSE(fs::exists(dir_ / "DATA" / "SCAN.TRE"));
  ASSERT_EQ(files_.Created().size(), 1u);
  EXPECT_EQ(files_.Created()[0].name, "data/SCAN.TRE");
}

TEST_P(RecordFilesTest, NumbersTheFilesFromOneLowestFreeFirst) {
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT", "D.DAT", "E.DAT", "F.DAT", "G.DAT"}) {
    WriteFile(dir_ / name, "");
  }
  EXPECT_EQ(Open("A.DAT"), 1);
  EXPECT_EQ(Open("B.DAT"), 2);
  EXPECT_EQ(Open("C.DAT"), 3);
  files_.Close(2, kCloseSite);
  EXPECT_FALSE(files_.IsOpen(2));
  EXPECT_EQ(Open("D.DAT"), 2);
  files_.Close(1, kCloseSite);
  files_.Close(3, kCloseSite);
  EXPECT_EQ(Open("E.DAT"), 1);
  EXPECT_EQ(Open("F.DAT"), 3);
  EXPECT_EQ(Open("G.DAT"), 4);
}

TEST_P(RecordFilesTest, ClosingANumberThatIsNotOpenDoesNothing) {
  const int file = files_.Create("A.DAT", 70, kOpenSite, GetParam());
  Write(file, 1, Pattern(70));
  for (const int number : {0, -1, 2, 99}) {
    EXPECT_EQ(FailureOf([&] { files_.Close(number, kCloseSite); }), Failure(0, 0)) << number;
  }
  EXPECT_TRUE(files_.IsOpen(file));
  files_.Close(file, kCloseSite);
  EXPECT_EQ(FailureOf([&] { files_.Close(file, kCloseSite); }), Failure(0, 0));
  EXPECT_EQ(ReadFile(dir_ / "A.DAT"), Pattern(70));
}

INSTANTIATE_TEST_SUITE_P(EachAccess, RecordFilesTest,
                         ::testing::Values(Access::kPerRecord, Access::kStreamed),
                         [](const auto& info) { return AccessName(info.param); });

// The layer reports names taken in upper case: a lower-case name stands for
// the same file as its capitals.
TEST_F(OnDisk, OpenTakesTheNameInUpperCase) {
  RecordFiles files(fs_);
  WriteFile(dir_ / "OLD.LOG", Pattern(70));
  std::string record(70, '\0');
  files.Read(files.Open("old.log", 70, kOpenSite), 1, record.data(), kSite);
  EXPECT_EQ(record, Pattern(70));
  files.Create("new.dat", 70, kOpenSite);
  files.CloseAll();
  // The entry's own name, as the directory lists it.
  EXPECT_EQ(Snapshot(dir_.path()),
            (std::map<std::string, std::string>{{"NEW.DAT", ""}, {"OLD.LOG", Pattern(70)}}));
}

class NameOperations : public OnDisk {
 protected:
  NameOperations() : files_(fs_) {
    WriteFile(dir_ / "PLAIN.DAT", "plain");
    WriteFile(dir_ / "low.dat", "low");
    WriteFile(dir_ / "RO.DAT", "read-only");
    MakeReadOnly(dir_ / "RO.DAT");
    fs::create_directory(dir_ / "ADIR");
  }
  RecordFiles files_;
};

TEST_F(NameOperations, DeleteRefusesWhatItMustNotDeleteAndChangesNothingThen) {
  const auto before = Snapshot(dir_.path());
  const std::pair<const char*, int> refusals[] = {
      {"MISSING.DAT", 53},      {"RO.DAT", 75},      {"ADIR", 53}, {"", 5},
      {"NOSUCH/PLAIN.DAT", 53}, {"PLAIN.DAT/X", 76},  // a file where a folder should be
  };
  for (const auto& [name, number] : refusals) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&, name = name] { files_.Delete(name, kSite); }), Failure(number, kSite));
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
}

TEST_F(NameOperations, DeleteRemovesTheOneFileNamedWhateverItsCase) {
  files_.Delete("PLAIN.DAT", kSite);
  files_.Delete("LOW.DAT", kSite);
  auto expected = Snapshot(dir_.path());
  EXPECT_EQ(expected.count("PLAIN.DAT") + expected.count("low.dat"), 0u);
  EXPECT_EQ(expected.size(), 2u);  // RO.DAT and ADIR
}

TEST_F(NameOperations, DeleteWithWildcardsRemovesEveryOrdinaryFileThatMatches) {
  WriteFile(dir_ / "ADIR" / "ONE.TXT", "1");
  WriteFile(dir_ / "ADIR" / "two.txt", "2");
  fs::create_directory(dir_ / "ADIR" / "SUB");
  const auto before = Snapshot(dir_.path());
  // Only a folder or a read-only file matches: refused, and nothing changes.
  const std::pair<const char*, int> refusals[] = {
      {"*.TXT", 53}, {"AD*", 53}, {"ADIR/S*", 53}, {"NOSUCH/*", 53}, {"R?.DAT", 75},
  };
  for (const auto& [name, number] : refusals) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FailureOf([&, name = name] { files_.Delete(name, kSite); }), Failure(number, kSite));
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
  files_.Delete("P*.DAT", kSite);
  files_.Delete("?OW.DAT", kSite);  // whatever the case on disk
  files_.Delete("ADIR/", kSite);    // the folder's files; the folders stay
  auto expected = before;
  for (const fs::path& gone : {fs::path("PLAIN.DAT"), fs::path("low.dat"),
                               fs::path("ADIR") / "ONE.TXT", fs::path("ADIR") / "two.txt"}) {
    EXPECT_EQ(expected.erase(testing::Utf8Name(gone)), 1u) << testing::Utf8Name(gone);
  }
  EXPECT_EQ(Snapshot(dir_.path()), expected);
}

TEST_F(NameOperations, RenameNeverReplacesAndRefusesWhatIsMissingOrWild) {
  WriteFile(dir_ / "lowtarget.dat", "target");
  const auto before = Snapshot(dir_.path());
  const std::tuple<const char*, const char*, int> refusals[] = {
      {"PLAIN.DAT", "RO.DAT", 58}, {"PLAIN.DAT", "ADIR", 58},      {"MISSING.DAT", "NEW.DAT", 53},
      {"PLAIN.DAT", "P*.OLD", 64}, {"P?AIN.DAT", "PLAIN.OLD", 64}, {"", "PLAIN.OLD", 64},
  };
  for (const auto& [from, to, number] : refusals) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    EXPECT_EQ(FailureOf([&, from = from, to = to] { files_.Rename(from, to, kSite); }),
              Failure(number, kSite));
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
}

// A name that differs only in letter case is another file: the rename takes
// exactly the new name and leaves the twin's name and bytes alone.
TEST_F(NameOperations, RenameTakesExactlyTheNewNameBesideACaseTwin) {
  WriteFile(dir_ / "lowtarget.dat", "target");
  if (testing::FileSystemFoldsCase()) {
    // No twin can be made: the other spelling names the file that is there.
    EXPECT_EQ(FailureOf([&] { files_.Rename("PLAIN.DAT", "LOWTARGET.DAT", kSite); }),
              Failure(58, kSite));
    EXPECT_EQ(ReadFile(dir_ / "lowtarget.dat"), "target");
    EXPECT_EQ(ReadFile(dir_ / "PLAIN.DAT"), "plain");
    return;
  }
  files_.Rename("PLAIN.DAT", "LOWTARGET.DAT", kSite);
  EXPECT_EQ(ReadFile(dir_ / "LOWTARGET.DAT"), "plain");
  EXPECT_EQ(ReadFile(dir_ / "lowtarget.dat"), "target");
  EXPECT_FALSE(fs::exists(dir_ / "PLAIN.DAT"));
}

TEST_F(NameOperations, RenameMovesTheFileToTheNewNameAsGiven) {
  files_.Rename("LOW.DAT", "LOW.OLD", kSite);
  files_.Rename("PLAIN.DAT", "ADIR/PLAIN.OLD", kSite);
  EXPECT_FALSE(fs::exists(dir_ / "low.dat"));
  EXPECT_EQ(ReadFile(dir_ / "LOW.OLD"), "low");
  EXPECT_FALSE(fs::exists(dir_ / "PLAIN.DAT"));
  EXPECT_EQ(ReadFile(dir_ / "ADIR" / "PLAIN.OLD"), "plain");
}

// Host errors injected under the layer come out as the program's numbers.
class InjectedFaults : public OnDisk {
 protected:
  InjectedFaults() : faulty_(fs_), files_(faulty_) {}
  testing::FaultyFileSystem faulty_;
  RecordFiles files_;
};

struct HostFault {
  int host_error;
  int number;
};

// A disk that fills up in the middle of a write leaves part of a record at
// the file's end; the file is cut back to its last whole record, so that it
// holds exactly the records that reached it, and the failure is a full disk.
TEST_F(InjectedFaults, AShortWriteLeavesTheFileAWholeNumberOfRecords) {
  struct Row {
    Access access;
    long short_write;    // the write cut short
    std::size_t bytes;   // what of it reaches the file
    int host_error;      // what the write then says
    std::uint64_t size;  // the file's size afterwards
    Site site;
  };
  const int full = DUPSWEEP_HOST_ERROR(ENOSPC, ERROR_DISK_FULL);
  // Per record, three writes of one record each, the second cut short.
  // Streamed, all three go out in one write when the file is closed, named
  // after the last of them.
  const Row rows[] = {
      {Access::kPerRecord, 2, 0, 0, 70, kLaterSite},
      {Access::kPerRecord, 2, 1, 0, 70, kLaterSite},
      {Access::kPerRecord, 2, 69, full, 70, kLaterSite},
      {Access::kStreamed, 1, 1, 0, 0, kCloseSite},
      {Access::kStreamed, 1, 69, full, 0, kCloseSite},
      {Access::kStreamed, 1, 71, 0, 70, kCloseSite},
      {Access::kStreamed, 1, 139, full, 70, kCloseSite},
      {Access::kStreamed, 1, 209, 0, 140, kCloseSite},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(AccessName(row.access) + " " + std::to_string(row.bytes) + " bytes, error " +
                 std::to_string(row.host_error));
    std::filesystem::remove(dir_ / "OUT.DAT");
    testing::FaultyFileSystem faulty(fs_);
    RecordFiles files(faulty);
    faulty.ShortenWrite(row.short_write, row.bytes, row.host_error);
    const int file = files.Create("OUT.DAT", 70, kOpenSite, row.access);
    EXPECT_EQ(FailureOf([&] {
                files.Write(file, 1, Pattern(70, 1).data(), kSite);
                files.Write(file, 2, Pattern(70, 2).data(), kLaterSite);
                files.Write(file, 3, Pattern(70, 3).data(),
                            row.access == Access::kStreamed ? kCloseSite : kLaterSite);
                files.Close(file, kCloseSite);
              }),
              Failure(61, row.site));
    EXPECT_TRUE(faulty.Injected());
    files.CloseAll();
    const std::string bytes = ReadFile(dir_ / "OUT.DAT");
    EXPECT_EQ(bytes.size() % 70, 0u) << bytes.size() << " bytes: part of a record is left";
    EXPECT_EQ(bytes.size(), row.size);
    EXPECT_EQ(bytes, (Pattern(70, 1) + Pattern(70, 2)).substr(0, row.size));
  }
}

// The harness's own comparison of directories: a difference in a large file
// is told by its sizes and first differing byte, in a few lines, not by the
// file's bytes.
TEST(SameEntries, TellsADifferenceByNameSizeAndFirstByteOnly) {
  const std::string large(8 << 20, 'x');
  std::string changed = large;
  changed[5000000] = 'y';
  const std::map<std::string, std::string> want{{"SCAN.LOG", large}, {"SCAN.DUP", ""}};
  EXPECT_TRUE(testing::SameEntries(want, want));
  const struct {
    std::map<std::string, std::string> got;
    std::string message;
  } rows[] = {
      {{{"SCAN.LOG", changed}, {"SCAN.DUP", ""}},
       "SCAN.LOG: 8388608 bytes where 8388608 were expected, first difference at byte 5000000"},
      {{{"SCAN.LOG", large.substr(0, 70)}, {"SCAN.DUP", ""}},
       "SCAN.LOG: 70 bytes where 8388608 were expected, first difference at byte 70"},
      {{{"SCAN.LOG", large}}, "missing: SCAN.DUP"},
      {{{"SCAN.LOG", large}, {"SCAN.DUP", ""}, {"SCAN.TRE", large}},
       "extra: SCAN.TRE (8388608 bytes)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const ::testing::AssertionResult result = testing::SameEntries(row.got, want);
    EXPECT_FALSE(result);
    const std::string said = result.message();
    EXPECT_NE(said.find(row.message), std::string::npos) << said;
    EXPECT_LT(said.size(), 200u);
  }
}

class WriteFaults : public InjectedFaults,
                    public ::testing::WithParamInterface<std::tuple<Access, HostFault>> {};

TEST_P(WriteFaults, AFailedWriteIsReportedWithItsNumberAtTheSiteOfTheWrite) {
  const auto [access, fault] = GetParam();
  faulty_.FailCall(testing::FaultyFileSystem::Op::kWrite, 1, fault.host_error);
  const int file = files_.Create("OUT.DAT", 70, kOpenSite, access);
  // Per record, the first write fails at once; streamed, the write-out at
  // close fails and names the latest write held back.
  const Site site = access == Access::kPerRecord ? kSite : kLaterSite;
  EXPECT_EQ(FailureOf([&] {
              files_.Write(file, 1, Pattern(70).data(), kSite);
              files_.Write(file, 2, Pattern(70, 1).data(), kLaterSite);
              files_.Close(file, kCloseSite);
            }),
            Failure(fault.number, site));
  EXPECT_TRUE(faulty_.Injected());
  files_.CloseAll();
  EXPECT_TRUE(faulty_.OpenHandles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EachAccess, WriteFaults,
    ::testing::Combine(
        ::testing::Values(Access::kPerRecord, Access::kStreamed),
        ::testing::Values(HostFault{DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE), 57},
                          HostFault{DUPSWEEP_HOST_ERROR(ENOSPC, ERROR_DISK_FULL), 61},
                          HostFault{DUPSWEEP_HOST_ERROR(EDQUOT, ERROR_HANDLE_DISK_FULL), 61},
                          HostFault{DUPSWEEP_HOST_ERROR(EFBIG, ERROR_FILE_TOO_LARGE), 61},
                          HostFault{DUPSWEEP_HOST_ERROR(EROFS, ERROR_WRITE_PROTECT), 70},
                          HostFault{DUPSWEEP_HOST_ERROR(EBADF, ERROR_INVALID_HANDLE), 75})),
    [](const auto& info) {
      return AccessName(std::get<0>(info.param)) + "_errno" +
             std::to_string(std::get<1>(info.param).host_error);
    });

TEST_F(InjectedFaults, AFailedReadIsReportedWhereTheLayerReads) {
  WriteFile(dir_ / "IN.DAT", Pattern(140));
  const std::pair<Access, Site> modes[] = {{Access::kPerRecord, kSite}, {Access::kStreamed, kSite}};
  for (const auto& [access, site] : modes) {
    SCOPED_TRACE(AccessName(access));
    testing::FaultyFileSystem faulty(fs_);
    RecordFiles files(faulty);
    faulty.FailCall(testing::FaultyFileSystem::Op::kRead, 1,
                    DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE));
    std::string record(70, '\0');
    EXPECT_EQ(FailureOf([&, access = access] {
                files.Read(files.Open("IN.DAT", 70, kOpenSite, access), 2, record.data(), kSite);
              }),
              Failure(57, site));
    files.CloseAll();
    EXPECT_TRUE(faulty.OpenHandles().empty());
  }
}

TEST_F(InjectedFaults, OpenFallsBackOnlyOnARefusalAndReportsTheLastAttempt) {
  WriteFile(dir_ / "RW.DAT", "rw");
  WriteFile(dir_ / "RO.DAT", "ro");
  MakeReadOnly(dir_ / "RO.DAT");
  struct Row {
    const char* name;
    long failing_call;
    int host_error;
    Failure failure;
    long opens;
  };
  const Row rows[] = {
      {"RW.DAT",
       1,
       DUPSWEEP_HOST_ERROR(EACCES, ERROR_ACCESS_DENIED),
       {0, 0},
       2},  // refused: write-only next
      {"RW.DAT", 1, DUPSWEEP_HOST_ERROR(EROFS, ERROR_WRITE_PROTECT), {0, 0}, 2},
      {"RW.DAT", 1, DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE), {57, kOpenSite}, 1},
      {"RW.DAT", 1, DUPSWEEP_HOST_ERROR(EMFILE, ERROR_TOO_MANY_OPEN_FILES), {67, kOpenSite}, 1},
      {"RW.DAT", 1, DUPSWEEP_HOST_ERROR(ENOENT, ERROR_FILE_NOT_FOUND), {53, kOpenSite}, 1},
      {"RW.DAT", 1, DUPSWEEP_HOST_ERROR(ENOTDIR, ERROR_PATH_NOT_FOUND), {76, kOpenSite}, 1},
      {"RO.DAT", 0, 0, {0, 0}, 3},  // read-write and write-only refused
      {"RO.DAT", 3, DUPSWEEP_HOST_ERROR(EACCES, ERROR_ACCESS_DENIED), {75, kOpenSite}, 3},
      {"RO.DAT", 3, DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE), {57, kOpenSite}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " call " + std::to_string(row.failing_call) + " errno " +
                 std::to_string(row.host_error));
    testing::FaultyFileSystem faulty(fs_);
    RecordFiles files(faulty);
    faulty.FailCall(testing::FaultyFileSystem::Op::kOpen, row.failing_call, row.host_error);
    EXPECT_EQ(FailureOf([&] { files.Open(row.name, 70, kOpenSite); }), row.failure);
    EXPECT_EQ(faulty.Calls(testing::FaultyFileSystem::Op::kOpen), row.opens);
    files.CloseAll();
    EXPECT_TRUE(faulty.OpenHandles().empty());
  }
}

// Opened to read, a file is opened for reading only: a refusal is reported
// at once, with nothing to fall back on.
TEST_F(InjectedFaults, OpenToReadTriesReadingOnlyOnce) {
  WriteFile(dir_ / "RW.DAT", "rw");
  const struct {
    int host_error;  // of the open; 0 for none
    Failure failure;
  } rows[] = {
      {0, {75, kSite}},  // opened, but a write through it is refused
      {DUPSWEEP_HOST_ERROR(EACCES, ERROR_ACCESS_DENIED), {75, kOpenSite}},
      {DUPSWEEP_HOST_ERROR(EROFS, ERROR_WRITE_PROTECT), {70, kOpenSite}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host_error);
    testing::FaultyFileSystem faulty(fs_);
    RecordFiles files(faulty);
    faulty.FailCall(testing::FaultyFileSystem::Op::kOpen, row.host_error == 0 ? 0 : 1,
                    row.host_error);
    EXPECT_EQ(FailureOf([&] {
                const int file = files.OpenToRead("RW.DAT", 70, kOpenSite);
                files.Write(file, 1, Pattern(70).data(), kSite);
                files.Close(file, kCloseSite);
              }),
              row.failure);
    EXPECT_EQ(faulty.Calls(testing::FaultyFileSystem::Op::kOpen), 1);
    files.CloseAll();
    EXPECT_TRUE(faulty.OpenHandles().empty());
  }
  EXPECT_EQ(ReadFile(dir_ / "RW.DAT"), "rw");
}

TEST_F(InjectedFaults, AFailedCloseIsReportedAndTheFileIsClosedAllTheSame) {
  faulty_.FailCall(testing::FaultyFileSystem::Op::kClose, 1,
                   DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE));
  const int file = files_.Create("OUT.DAT", 70, kOpenSite);
  EXPECT_EQ(FailureOf([&] { files_.Close(file, kCloseSite); }), Failure(57, kCloseSite));
  EXPECT_FALSE(files_.IsOpen(file));
  EXPECT_TRUE(faulty_.OpenHandles().empty());
}

}  // namespace
}  // namespace dupsweep

namespace dupsweep {
namespace {

// What the run record and putting back rely on, on every system: who a file
// is survives its rename, a delete takes exactly one name and only the file
// expected, and a record's lock keeps a second holder out while it lasts.
using RecordServices = OnDisk;

TEST_F(RecordServices, WhoAFileIsSurvivesItsRenameAndTellsItFromAnother) {
  WriteFile(dir_ / "SCAN.LOG", std::string(140, 'r'));
  WriteFile(dir_ / "OTHER", "o");
  FileSystem::Handle held;
  ASSERT_EQ(fs_.Open("SCAN.LOG", FileSystem::Access::kReadOnly, &held), 0);
  FileSystem::FileId before, entry, other;
  ASSERT_EQ(fs_.Identify(held, &before), 0);
  ASSERT_EQ(fs_.IdentifyEntry("SCAN.LOG", &entry), 0);
  EXPECT_TRUE(before.SameFile(entry));
  EXPECT_TRUE(before.regular);
  EXPECT_EQ(before.size, 140u);
  ASSERT_EQ(fs_.Rename("SCAN.LOG", "SCAN.OLD"), 0);
  FileSystem::FileId after, moved;
  ASSERT_EQ(fs_.Identify(held, &after), 0);
  ASSERT_EQ(fs_.IdentifyEntry("SCAN.OLD", &moved), 0);
  EXPECT_TRUE(after.Unchanged(before)) << "the rename keeps who it is, its size and its time";
  EXPECT_TRUE(moved.SameFile(after));
  ASSERT_EQ(fs_.IdentifyEntry("OTHER", &other), 0);
  EXPECT_FALSE(other.SameFile(after));
  FileSystem::FileId none;
  EXPECT_EQ(DosErrorFromHost(fs_.IdentifyEntry("SCAN.LOG", &none)), DosError::kFileNotFound);
  fs_.Close(held);
  fs::create_directory(dir_ / "FOLDER");
  FileSystem::FileId folder;
  ASSERT_EQ(fs_.IdentifyEntry("FOLDER", &folder), 0);
  EXPECT_FALSE(folder.regular);
  EXPECT_FALSE(folder.link);
  EXPECT_FALSE(moved.link);
  // A link is the link: no regular file, and not the file it leads to.
  if (!testing::CanMakeSymlinks()) return;
  fs::create_symlink("SCAN.OLD", dir_ / "LINK");
  FileSystem::FileId link;
  ASSERT_EQ(fs_.IdentifyEntry("LINK", &link), 0);
  EXPECT_TRUE(link.link);
  EXPECT_FALSE(link.regular);
  EXPECT_FALSE(link.SameFile(moved));
}

TEST_F(RecordServices, RemoveExactlyDeletesOneLiteralNameAndOnlyTheFileExpected) {
  WriteFile(dir_ / "SCAN.LOG", "the log");
  WriteFile(dir_ / "SCAN.NOTES", "notes");
  WriteFile(dir_ / "SCAN.TRE", "an output");
  fs::create_directory(dir_ / "SCAN.DUP");
  // Patterns are no patterns: nothing of that exact name is there.
  for (const char* pattern : {"SCAN.*", "SCAN.L*", "*.*", "SCAN.?OG"}) {
    SCOPED_TRACE(pattern);
    EXPECT_NE(fs_.RemoveExactly(pattern, nullptr), 0);
  }
  EXPECT_EQ(ReadFile(dir_ / "SCAN.LOG"), "the log");
  EXPECT_EQ(ReadFile(dir_ / "SCAN.NOTES"), "notes");
  // A folder is no ordinary file.
  EXPECT_EQ(DosErrorFromHost(fs_.RemoveExactly("SCAN.DUP", nullptr)), DosError::kFileNotFound);
  EXPECT_TRUE(fs::is_directory(dir_ / "SCAN.DUP"));
  // Another file under the name than the one expected stays.
  FileSystem::FileId log, tree;
  ASSERT_EQ(fs_.IdentifyEntry("SCAN.LOG", &log), 0);
  ASSERT_EQ(fs_.IdentifyEntry("SCAN.TRE", &tree), 0);
  EXPECT_EQ(DosErrorFromHost(fs_.RemoveExactly("SCAN.TRE", &log)), DosError::kFileExists);
  EXPECT_EQ(ReadFile(dir_ / "SCAN.TRE"), "an output");
  EXPECT_EQ(fs_.RemoveExactly("SCAN.TRE", &tree), 0);
  EXPECT_FALSE(fs::exists(dir_ / "SCAN.TRE"));
  EXPECT_EQ(fs_.RemoveExactly("SCAN.NOTES", nullptr), 0);
  EXPECT_EQ(ReadFile(dir_ / "SCAN.LOG"), "the log");
}

TEST_F(RecordServices, ALockedRecordKeepsASecondHolderOutUntilItIsClosed) {
  FileSystem::Handle record;
  ASSERT_EQ(fs_.CreateLocked("SCAN-RUN", &record), 0);
  std::size_t done = 0;
  ASSERT_EQ(fs_.WriteAt(record, 0, "DupSweep", 8, &done), 0);
  // Another run: another open of the file, which can still read it.
  FileSystem::Handle second;
  ASSERT_EQ(fs_.Open("SCAN-RUN", FileSystem::Access::kReadOnly, &second), 0);
  bool taken = true;
  ASSERT_EQ(fs_.TryLock(second, &taken), 0);
  EXPECT_FALSE(taken) << "held by the run that created it";
  char bytes[8] = {};
  ASSERT_EQ(fs_.ReadAt(second, 0, bytes, sizeof bytes, &done), 0);
  EXPECT_EQ(std::string(bytes, done), "DupSweep");
  // A record that exists is never created anew.
  FileSystem::Handle again;
  EXPECT_EQ(DosErrorFromHost(fs_.CreateLocked("SCAN-RUN", &again)), DosError::kFileExists);
  ASSERT_EQ(fs_.Close(record), 0);
  ASSERT_EQ(fs_.TryLock(second, &taken), 0);
  EXPECT_TRUE(taken) << "nobody holds it once its creator is gone";
  FileSystem::FileId id;
  ASSERT_EQ(fs_.Identify(second, &id), 0);
  EXPECT_TRUE(id.owned_by_runner);
  EXPECT_FALSE(id.writable_by_others);
  EXPECT_EQ(fs_.RemoveExactly("SCAN-RUN", &id), 0) << "deleted by its holder";
  fs_.Close(second);
  EXPECT_FALSE(fs::exists(dir_ / "SCAN-RUN"));
}

// The open for names that anyone else may have planted or swapped: only the
// ordinary file under exactly that name, never through a link, and with the
// identity a look gave only while the entry is still that file. Nothing else
// is opened: a FIFO is refused without waiting for a writer.
TEST_F(RecordServices, OpenExactlyOpensOnlyTheOrdinaryFileLookedAtAndNeverThroughALink) {
  enum class Outcome { kOpened, kNotFound, kLinkOrReplaced, kRefused };
  struct Case {
    const char* label;
    std::function<bool()> plant;  // false: not on this system
    bool expect_other;            // expected: another file than the one there
    Outcome outcome;
  };
  const auto file = [this] {
    WriteFile(dir_ / "SCAN-RUN", "a record");
    return true;
  };
  const auto link = [this](const char* target) {
    return [this, target] {
      WriteFile(dir_ / "ELSEWHERE", "what the link leads to");
      if (!testing::CanMakeSymlinks()) return false;
      fs::create_symlink(target, dir_ / "SCAN-RUN");
      return true;
    };
  };
  const Case cases[] = {
      {"an ordinary file", file, false, Outcome::kOpened},
      {"another file than the one looked at", file, true, Outcome::kLinkOrReplaced},
      {"nothing", [] { return true; }, false, Outcome::kNotFound},
      {"a folder", [this] { return fs::create_directory(dir_ / "SCAN-RUN"); }, false,
       Outcome::kRefused},
      {"a link to an ordinary file", link("ELSEWHERE"), false, Outcome::kLinkOrReplaced},
      {"a link that leads nowhere", link("NOWHERE"), false, Outcome::kLinkOrReplaced},
#ifndef _WIN32
      {"a FIFO", [this] { return mkfifo((dir_ / "SCAN-RUN").c_str(), 0600) == 0; }, false,
       Outcome::kRefused},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    if (!c.plant()) continue;
    WriteFile(dir_ / "OTHER", "another file");
    FileSystem::FileId looked, other;
    const bool there = fs_.IdentifyEntry("SCAN-RUN", &looked) == 0;
    ASSERT_EQ(fs_.IdentifyEntry("OTHER", &other), 0);
    // Without an identity to keep to, and with the one a look gave.
    const std::vector<const FileSystem::FileId*> expecteds =
        c.expect_other ? std::vector<const FileSystem::FileId*>{&other}
                       : std::vector<const FileSystem::FileId*>{nullptr, there ? &looked : nullptr};
    for (const FileSystem::FileId* expected : expecteds) {
      FileSystem::Handle held;
      const int err = fs_.OpenExactly("SCAN-RUN", expected, &held);
      switch (c.outcome) {
        case Outcome::kOpened: {
          ASSERT_EQ(err, 0);
          char bytes[16] = {};
          std::size_t done = 0;
          EXPECT_EQ(fs_.ReadAt(held, 0, bytes, sizeof bytes, &done), 0);
          EXPECT_EQ(std::string(bytes, done), "a record");
          EXPECT_NE(fs_.WriteAt(held, 0, "x", 1, &done), 0) << "opened for reading only";
          EXPECT_EQ(fs_.Close(held), 0);
          EXPECT_EQ(ReadFile(dir_ / "SCAN-RUN"), "a record") << "opened for reading only";
          break;
        }
        case Outcome::kNotFound:
          EXPECT_EQ(DosErrorFromHost(err), DosError::kFileNotFound);
          break;
        case Outcome::kLinkOrReplaced:
          EXPECT_TRUE(IsLinkOrReplaced(err)) << err;
          break;
        case Outcome::kRefused:
          EXPECT_EQ(DosErrorFromHost(err), DosError::kAccessError);
          break;
      }
    }
    EXPECT_FALSE(fs::exists(dir_ / "NOWHERE")) << "nothing is created through a link";
  }
}

#ifndef _WIN32
// Between the look at a name and its open, another process swaps a FIFO in
// for the file, over and over, while a writer waits for any reader of that
// FIFO. Open opens only the file it looked at, so the writer is never let
// through: no FIFO or device is ever opened by a name it looked at as a file.
TEST_F(RecordServices, OpenNeverOpensAFifoSwappedInAfterItsLook) {
  WriteFile(dir_ / "FILE", std::string(70, 'r'));
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  ASSERT_EQ(link("FILE", "SCAN.LOG"), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> let_through{0};
  std::thread swapper([&] {
    while (!stop) {
      for (const char* what : {"PIPE", "FILE"}) {
        if (link(what, "SWAP") == 0) rename("SWAP", "SCAN.LOG");
      }
    }
  });
  std::thread writer([&] {
    while (!stop) {
      const int fd = open("PIPE", O_WRONLY | O_CLOEXEC);  // waits for a reader
      if (fd >= 0) close(fd);
      if (fd >= 0 && !stop) ++let_through;
    }
  });
  int opened = 0;
  for (int i = 0; i < 100000 && let_through == 0; ++i) {
    FileSystem::Handle held;
    if (fs_.Open("SCAN.LOG", FileSystem::Access::kReadOnly, &held) != 0) continue;
    ++opened;
    FileSystem::FileId id;
    EXPECT_EQ(fs_.Identify(held, &id), 0);
    EXPECT_TRUE(id.regular);
    EXPECT_EQ(fs_.Close(held), 0);
  }
  stop = true;
  swapper.join();
  const int reader = open("PIPE", O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // lets the writer go
  writer.join();
  close(reader);
  EXPECT_EQ(let_through, 0) << "the FIFO swapped in was opened";
  EXPECT_GT(opened, 0);
}
#endif

#ifdef _WIN32
// An access list to set on a file: entries that allow rights to accounts.
struct Allowed {
  WELL_KNOWN_SID_TYPE who;  // WinNullSid stands for the user who runs the test
  ACCESS_MASK rights;
  BYTE flags = 0;
};

// The SID of the user who runs the test, or of a well-known account.
std::vector<char> SidOf(WELL_KNOWN_SID_TYPE who) {
  std::vector<char> sid(SECURITY_MAX_SID_SIZE);
  if (who != WinNullSid) {
    DWORD length = static_cast<DWORD>(sid.size());
    EXPECT_TRUE(CreateWellKnownSid(who, nullptr, sid.data(), &length));
    return sid;
  }
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<char> user(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
  DWORD length = 0;
  EXPECT_TRUE(
      GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &length));
  CloseHandle(token);
  const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  EXPECT_TRUE(CopySid(static_cast<DWORD>(sid.size()), sid.data(), user_sid));
  return sid;
}

// Gives the file or folder exactly these entries, none handed down; no list
// at all when `entries` is null.
void SetAccessList(const fs::path& path, const std::vector<Allowed>* entries) {
  std::vector<char> list(4096);
  PACL acl = nullptr;
  if (entries != nullptr) {
    acl = reinterpret_cast<PACL>(list.data());
    ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(list.size()), ACL_REVISION));
    for (const Allowed& entry : *entries) {
      std::vector<char> sid = SidOf(entry.who);
      ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, entry.flags, entry.rights, sid.data()));
    }
  }
  std::wstring name = path.wstring();
  ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

FileSystem::FileId IdentifyFile(FileSystem& fs, const std::string& name) {
  FileSystem::FileId id;
  FileSystem::Handle held;
  EXPECT_EQ(fs.Open(name, FileSystem::Access::kReadOnly, &held), 0);
  EXPECT_EQ(fs.Identify(held, &id), 0);
  fs.Close(held);
  return id;
}

// Whether the access list that the file holds now is the one set, as far as
// who may change the file goes: every entry set is there with at least its
// rights, and any other entry is the system's or lets its holder change
// nothing. A system may keep the list only as far as its own permissions can
// hold it (Wine keeps it as the Unix mode bits, and shows the system, the
// owner and everyone), and then the entries it dropped are not shown.
bool ListShown(const fs::path& path, const std::vector<Allowed>& entries) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = path.wstring();
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  constexpr ACCESS_MASK kChange = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE |
                                  WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  std::vector<bool> found(entries.size(), false);
  bool shown = list != nullptr;
  const std::vector<char> system = SidOf(WinLocalSystemSid);
  for (DWORD i = 0; shown && i < list->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(list, i, &ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    bool expected = false;
    for (std::size_t e = 0; e < entries.size(); ++e) {
      std::vector<char> wanted = SidOf(entries[e].who);
      if (EqualSid(sid, wanted.data()) && allowed->Header.AceFlags == entries[e].flags &&
          (allowed->Mask & entries[e].rights) == entries[e].rights) {
        found[e] = expected = true;
      }
    }
    if (!expected && !EqualSid(sid, const_cast<char*>(system.data())) &&
        (allowed->Mask & kChange) != 0) {
      shown = false;
    }
  }
  LocalFree(descriptor);
  for (const bool f : found) shown = shown && f;
  return shown;
}

// On Windows who else may change a file is a matter of its access list: an
// entry that lets anyone but its owner, the system and the administrators
// write, delete, or change the list or the owner makes it writable by others,
// and so does a file with no list at all. Each list that the system keeps as
// it was set is checked; those it cannot keep are named on the output.
TEST_F(RecordServices, AFileIsWritableByOthersWhenItsAccessListLetsThemChangeIt) {
  constexpr ACCESS_MASK kAll = FILE_ALL_ACCESS;
  constexpr BYTE kForWhatFoldersMake = INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE;
  const struct {
    const char* label;
    std::vector<Allowed> entries;
    bool writable;
  } rows[] = {
      {"the user alone", {{WinNullSid, kAll}}, false},
      {"the user, the system and the administrators",
       {{WinNullSid, kAll}, {WinLocalSystemSid, kAll}, {WinBuiltinAdministratorsSid, kAll}},
       false},
      {"everyone may read", {{WinNullSid, kAll}, {WinWorldSid, FILE_GENERIC_READ}}, false},
      {"everyone may write", {{WinNullSid, kAll}, {WinWorldSid, FILE_GENERIC_WRITE}}, true},
      {"the users may append", {{WinNullSid, kAll}, {WinBuiltinUsersSid, FILE_APPEND_DATA}}, true},
      {"signed-in users may delete", {{WinNullSid, kAll}, {WinAuthenticatedUserSid, DELETE}}, true},
      {"everyone may change the list", {{WinNullSid, kAll}, {WinWorldSid, WRITE_DAC}}, true},
      {"everyone may take it over", {{WinNullSid, kAll}, {WinWorldSid, WRITE_OWNER}}, true},
      {"everyone all, but only for what a folder makes",
       {{WinNullSid, kAll}, {WinWorldSid, GENERIC_ALL, kForWhatFoldersMake}},
       false},
  };
  int shown_open = 0, shown_closed = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    WriteFile(dir_ / "SCAN-RUN", "DupSweep");
    SetAccessList(dir_ / "SCAN-RUN", &row.entries);
    const FileSystem::FileId id = IdentifyFile(fs_, "SCAN-RUN");
    EXPECT_TRUE(id.owned_by_runner);
    if (ListShown(dir_ / "SCAN-RUN", row.entries)) {
      EXPECT_EQ(id.writable_by_others, row.writable);
      ++(row.writable ? shown_open : shown_closed);
    } else {
      std::cout << "this system does not keep the access list: " << row.label << "\n";
    }
    // Back to a list that lets the test delete it.
    const std::vector<Allowed> mine = {{WinNullSid, kAll}};
    SetAccessList(dir_ / "SCAN-RUN", &mine);
    fs::remove(dir_ / "SCAN-RUN");
  }
  EXPECT_GE(shown_open, 1) << "no list that lets others write was kept";
  EXPECT_GE(shown_closed, 1) << "no list that keeps others out was kept";
  WriteFile(dir_ / "SCAN-RUN", "DupSweep");
  SetAccessList(dir_ / "SCAN-RUN", nullptr);
  EXPECT_TRUE(IdentifyFile(fs_, "SCAN-RUN").writable_by_others) << "no list: open to everyone";
}

// The run record has an access list of its own that lets only its user at
// it, whatever its folder's list hands down to what is made there, and
// whatever the list of a file made there before under its name would have
// been.
TEST_F(RecordServices, ARecordIsTheUsersAloneWhateverItsFolderHandsDown) {
  fs::create_directory(dir_ / "shared");
  const std::vector<Allowed> open = {
      {WinNullSid, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
      {WinWorldSid, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE,
       OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE}};
  SetAccessList(dir_ / "shared", &open);
  FileSystem::Handle made, record;
  ASSERT_EQ(fs_.CreateNew("shared/SCAN.DUP", &made, FileSystem::kOwnerOnly), 0);
  ASSERT_EQ(fs_.CreateLocked("shared/SCAN-DUPSWEEP.RUN", &record), 0);
  FileSystem::FileId made_id, record_id;
  ASSERT_EQ(fs_.Identify(made, &made_id), 0);
  ASSERT_EQ(fs_.Identify(record, &record_id), 0);
  fs_.Close(made);
  fs_.Close(record);
  // A file made in the folder gets what the folder hands down, where the
  // system hands lists down (Wine does not).
  if (ListShown(dir_ / "shared" / "SCAN.DUP", {{WinWorldSid, FILE_GENERIC_WRITE}})) {
    EXPECT_TRUE(made_id.writable_by_others);
  } else {
    std::cout << "this system does not hand a folder's access list down\n";
  }
  EXPECT_TRUE(record_id.owned_by_runner);
  EXPECT_FALSE(record_id.writable_by_others);
  EXPECT_TRUE(ListShown(dir_ / "shared" / "SCAN-DUPSWEEP.RUN", {{WinNullSid, FILE_ALL_ACCESS}}));
}
#endif

}  // namespace
}  // namespace dupsweep
