// The platform layer: the wildcard rule over a folder's entries, case-
// insensitive name resolution, the console's column tracking, the keys a
// piped answer gives, the host-error table and the stop events.

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"
#include "host_error.h"
#include "host_file_system.h"
#include "piped_keyboard.h"
#include "platform/error_map.h"
#include "platform/keyboard.h"
#include "platform/wildcard_entries.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/interrupts.h"
#else
#include <sys/stat.h>

#include "platform/posix/file_system.h"
#endif
#include "temp_dir.h"

namespace dupsweep {
namespace {

using testing::FakeConsole;

struct MatchRow {
  const char* pattern;
  const char* name;
  bool matches;
};

// A folder the wildcard rule is run on: what it lists, and the deletions it
// asks for, each of which fails with the number the path is given here.
struct FakeFolder {
  static inline std::vector<FolderEntry> entries;
  static inline std::map<std::string, int> refusals;
  static inline std::vector<std::string> listed;
  static inline std::vector<std::string> removed;

  static std::vector<FolderEntry> List(const std::string& folder) {
    listed.push_back(folder);
    return entries;
  }
  static int RemoveOne(const std::string& path) {
    removed.push_back(path);
    const auto refusal = refusals.find(path);
    return refusal == refusals.end() ? 0 : refusal->second;
  }
};
constexpr int kNotFound = 1234;
constexpr FolderPrimitives kFakeFolder{FakeFolder::List, FakeFolder::RemoveOne, kNotFound};

class WildcardEntries : public ::testing::Test {
 protected:
  WildcardEntries() {
    FakeFolder::entries = {
        {"ADIR.LOG", true, false},  // a folder
        {"b.log", true, true},      // listed in the system's order, not sorted
        {"A.LOG", true, true},     {"GONE.LOG", false, false},  // a link that leads nowhere
        {"DEV.LOG", true, false},                               // a device
        {"notes.txt", true, true},
    };
    FakeFolder::refusals.clear();
    FakeFolder::listed.clear();
    FakeFolder::removed.clear();
  }
};

TEST_F(WildcardEntries, AMatchCountsOnlyWhenItLeadsToAFileOrAFolder) {
  const MatchRow rows[] = {
      {"*.LOG", "", true}, {"AD*", "", true},    {"G*", "", false},     {"?.LOG", "", true},
      {"*.TXT", "", true}, {"*.DAT", "", false}, {"DEV.L?G", "", true}, {"NOTES.T?", "", false},
  };
  for (const MatchRow& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(AnyEntryMatches(kFakeFolder, "DIR/", row.pattern), row.matches);
  }
  EXPECT_EQ(FakeFolder::listed, std::vector<std::string>(std::size(rows), "DIR/"));
}

TEST_F(WildcardEntries, RemoveDeletesTheOrdinaryFilesThatMatchInTheOrderListed) {
  struct Row {
    std::string folder, last;
    int result;
    std::vector<std::string> removed;
  };
  const Row rows[] = {
      {"DIR/", "*.LOG", 0, {"DIR/b.log", "DIR/A.LOG"}},
      {"", "?.log", 0, {"b.log", "A.LOG"}},
      {"DIR/", "", 0, {"DIR/b.log", "DIR/A.LOG", "DIR/notes.txt"}},  // the folder's files
      {"C:", "", 0, {"C:b.log", "C:A.LOG", "C:notes.txt"}},
      // Only folders, devices and dangling links match: nothing to delete.
      {"DIR/", "AD*", kNotFound, {}},
      {"DIR/", "G?NE.LOG", kNotFound, {}},
      {"DIR/", "DEV.*", kNotFound, {}},
      {"DIR/", "*.DAT", kNotFound, {}},
      // Without a wildcard the one name is deleted as it stands, listed or not.
      {"DIR/", "ADIR.LOG", 0, {"DIR/ADIR.LOG"}},
      {"DIR/", "MISSING.LOG", 0, {"DIR/MISSING.LOG"}},
      {"", "", 0, {""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder + row.last);
    FakeFolder::removed.clear();
    EXPECT_EQ(RemoveMatchingEntries(kFakeFolder, row.folder, row.last), row.result);
    EXPECT_EQ(FakeFolder::removed, row.removed);
  }
}

TEST_F(WildcardEntries, TheFirstDeletionThatFailsEndsItWithItsError) {
  FakeFolder::refusals = {{"DIR/A.LOG", 75}, {"DIR/ONE.LOG", 5}};
  EXPECT_EQ(RemoveMatchingEntries(kFakeFolder, "DIR/", "*"), 75);
  EXPECT_EQ(FakeFolder::removed, (std::vector<std::string>{"DIR/b.log", "DIR/A.LOG"}));
  FakeFolder::removed.clear();
  FakeFolder::listed.clear();
  EXPECT_EQ(RemoveMatchingEntries(kFakeFolder, "DIR/", "ONE.LOG"), 5);
  EXPECT_EQ(FakeFolder::removed, std::vector<std::string>{"DIR/ONE.LOG"});
  EXPECT_TRUE(FakeFolder::listed.empty()) << "a plain name is not looked for in the folder";
}

// The handle of an open file is the system's own: its calls take it as it is.
TEST(FileSystemHandle, IsTheSystemsOwnHandleOfTheOpenFile) {
  testing::TempDir dir;
  testing::WriteFile(dir / "SEVEN.DAT", "1234567");
  HostFileSystem fs;
  FileSystem::Handle handle;
  ASSERT_EQ(fs.Open(testing::Utf8Name(dir / "SEVEN.DAT"), FileSystem::Access::kReadOnly, &handle),
            0);
#ifdef _WIN32
  LARGE_INTEGER size{};
  ASSERT_NE(GetFileSizeEx(handle.native, &size), 0);
  EXPECT_EQ(size.QuadPart, 7);
#else
  struct stat st {};
  ASSERT_EQ(fstat(handle.native, &st), 0);
  EXPECT_EQ(st.st_size, 7);
#endif
  EXPECT_EQ(fs.Close(handle), 0);
  // A stand-in's numbers come back as they were given.
  for (const std::uint32_t number : {1u, 2u, 65536u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FileSystem::Handle::OfNumber(number).number(), number);
  }
  EXPECT_NE(FileSystem::Handle::OfNumber(1), FileSystem::Handle::OfNumber(2));
}

#ifndef _WIN32
// Windows folds case itself: there is no resolution of its own to test.
class ResolveNameTest : public ::testing::Test {
 protected:
  ResolveNameTest() : chdir_(dir_.path()) {}
  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
};

TEST_F(ResolveNameTest, PrefersTheExactEntryThenTheOnlyOneElseKeepsTheName) {
  std::filesystem::create_directory(dir_ / "Data");
  testing::WriteFile(dir_ / "Data" / "scan.LOG", "a");
  testing::WriteFile(dir_ / "Data" / "Scan.log", "b");
  testing::WriteFile(dir_ / "Data" / "one.dat", "e");
  testing::WriteFile(dir_ / "one.txt", "c");
  testing::WriteFile(dir_ / "ONE.TXT", "d");

  EXPECT_EQ(ResolveName("DATA/SCAN.LOG"), "Data/SCAN.LOG");  // two match: neither
  EXPECT_EQ(ResolveName("DATA/scan.LOG"), "Data/scan.LOG");  // an exact entry wins
  EXPECT_EQ(ResolveName("DATA/ONE.DAT"), "Data/one.dat");    // the only one
  EXPECT_EQ(ResolveName("ONE.TXT"), "ONE.TXT");
  EXPECT_EQ(ResolveName("DATA/NEW.DAT"), "Data/NEW.DAT");
  EXPECT_EQ(ResolveName("NOSUCH/SCAN.LOG"), "NOSUCH/SCAN.LOG");
  EXPECT_EQ(ResolveName("./DATA/../ONE.TXT"), "./Data/../ONE.TXT");
}

// A name as the user typed it: of entries that differ only in case, the one
// spelled as typed; where none is, only a lone match, never one of several
// (neither the one in capitals nor the first in byte order), and which
// component those are.
TEST_F(ResolveNameTest, TheSpellingAsTypedWinsAndOfSeveralOthersNone) {
  for (const char* name : {"scan.log", "Scan.Log", "SCAN.LOG", "a.txt", "A.Txt", "c.txt"}) {
    testing::WriteFile(dir_ / name, name);
  }
  std::filesystem::create_directory(dir_ / "data");
  std::filesystem::create_directory(dir_ / "DATA");
  testing::WriteFile(dir_ / "data" / "x.log", "x");
  PosixFileSystem posix;
  struct Row {
    const char* name;
    const char* resolved;
    const char* twins;  // where the name cannot be told
    std::vector<std::string> matches;
  };
  const Row rows[] = {
      {"scan.log", "scan.log", "", {}},
      {"Scan.Log", "Scan.Log", "", {}},
      {"sCaN.lOg", "sCaN.lOg", "sCaN.lOg", {"SCAN.LOG", "Scan.Log", "scan.log"}},
      {"a.TXT", "a.TXT", "a.TXT", {"A.Txt", "a.txt"}},
      {"C.TXT", "c.txt", "", {}},
      {"b.txt", "b.txt", "", {}},
      {"data/X.LOG", "data/x.log", "", {}},
      {"Data/x.log", "Data/x.log", "Data", {"DATA", "data"}},
      {"./Data/../c.txt", "./Data/../c.txt", "./Data", {"DATA", "data"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ResolveName(row.name), row.resolved);
    EXPECT_EQ(posix.Resolve(row.name), row.resolved);
    const auto twins = posix.FindCaseTwins(row.name);
    EXPECT_EQ(twins.has_value(), *row.twins != '\0');
    if (twins) {
      EXPECT_EQ(twins->name, row.twins);
      EXPECT_EQ(twins->entries, row.matches);
    }
  }
}
#endif

TEST(Console, TracksTheColumnAndRunsLongTextOnOverTheNextLines) {
  FakeConsole console(10);
  console.Write("abc");
  EXPECT_EQ(console.Column(), 3);
  console.Write("1234567890ab");  // 15 columns: the cursor is on the next line
  EXPECT_EQ(console.Column(), 5);
  console.Write("\xC3\x84\xC3\x96");  // two characters, four bytes
  EXPECT_EQ(console.Column(), 7);
  console.LineEnd();
  EXPECT_EQ(console.Column(), 0);
  EXPECT_EQ(console.output, "abc1234567890ab\xC3\x84\xC3\x96\n");
}

// Names reach the screen: on a terminal a control character is one "?"; a
// pipe or a file gets the bytes. The editor's own erasing is not text and
// keeps its sequences.
TEST(Console, ShowsControlCharactersAsQuestionMarksOnATerminalOnly) {
  const std::string name =
      "\x1B[31MSCAN\x07.LOG\xC2\x9B"
      "2J";
  FakeConsole terminal(80, true);
  terminal.Write(name);
  EXPECT_EQ(terminal.output, "?[31MSCAN?.LOG?2J");
  EXPECT_EQ(terminal.Column(), 17);
  terminal.EraseLeft();
  EXPECT_EQ(terminal.output, "?[31MSCAN?.LOG?2J\b \b");

  FakeConsole pipe(80, false);
  pipe.Write(name);
  EXPECT_EQ(pipe.output, name);
}

TEST(Console, ReturnsToColumnOneOnlyWhenNotThere) {
  FakeConsole console;
  console.ToColumnOne();
  EXPECT_EQ(console.output, "");
  console.Write("ab");
  console.EraseLeft();
  EXPECT_EQ(console.Column(), 1);
  console.ToColumnOne();
  EXPECT_EQ(console.Column(), 0);
  EXPECT_EQ(console.output, "ab\b \b\r");
}

// An echo that reaches the last column, or wraps past it, is erased by placing
// the cursor on the last column (on the row above after a wrap) and blanking it.
TEST(Console, ErasesTheLastColumnAndAcrossAWrap) {
  FakeConsole console(10);
  console.Write(std::string(10, 'x'));  // the cursor waits in column 10
  console.EraseLeft();
  EXPECT_EQ(console.output, std::string(10, 'x') + "\x1b[10G \x1b[10G");
  EXPECT_EQ(console.Column(), 9);

  FakeConsole wrapped(10);
  wrapped.Write(std::string(11, 'x'));  // one character on the second row
  wrapped.EraseLeft();
  wrapped.EraseLeft();
  EXPECT_EQ(wrapped.output, std::string(11, 'x') + "\b \b\x1b[A\x1b[10G \x1b[10G");
  EXPECT_EQ(wrapped.Column(), 9);
  wrapped.EraseLeft();
  EXPECT_EQ(wrapped.Column(), 8);
}

struct TextRow {
  std::string in;
  std::string out;
};

// The keys a piped answer gives, written as text: every byte typed, "|" for
// Enter; read until two Enters in a row, which only the end of input gives.
std::string KeysOfPipedInput(const std::string& input) {
  testing::PipedKeyboard piped(input);
  if (!piped.ready()) return "no pipe";
  std::string keys;
  for (std::size_t i = 0; i < input.size() + 2 && !keys.ends_with("||"); ++i) {
    const Key key = piped.keyboard().ReadKey();
    keys += key.kind == Key::Kind::kEnter ? '|' : key.ch;
  }
  return keys;
}

TEST(StreamKeyboard, EndsALineAtLfOrCrLfOrTheEndAndKeepsEveryOtherCrAsText) {
  const TextRow rows[] = {
      {"y\n", "y||"},       {"y\r\n", "y||"},  // the CR of a CR LF goes with it
      {"y\r", "y\r||"},                        // a CR at the end of the input is text
      {"y\r\r\n", "y\r||"}, {"\r\r\r\n", "\r\r||"}, {"a\rb\n", "a\rb||"}, {"y\nn\n", "y|n||"},
      {"", "||"},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.in));
    EXPECT_EQ(KeysOfPipedInput(row.in), row.out);
  }
}

// A byte-order mark at the start of piped input is no part of the answer:
// after a UTF-8 one the bytes follow as they are, after a UTF-16 one (as a
// shell's redirection may write the answer) each character comes in UTF-8.
// A start that only looks like a mark is text.
TEST(StreamKeyboard, TakesAByteOrderMarkAtTheStartForNoText) {
  using namespace std::string_literals;
  const TextRow rows[] = {
      {"\xEF\xBB\xBFy\r\n", "y||"},
      {"\xEF\xBB\xBF", "||"},
      {"\xFF\xFEy\0\r\0\n\0"s, "y||"},
      {"\xFE\xFF\0y\0\n"s, "y||"},
      {"\xFF\xFE\xE4\0\n\0"s, "\xC3\xA4||"},                    // a letter of two UTF-8 bytes
      {"\xFF\xFE\x3D\xD8\x00\xDE\n\0"s, "\xF0\x9F\x98\x80||"},  // a surrogate pair
      {"\xFF\xFEy\0 \0\r\0\n\0"s, "y ||"},
      {"\xEF\xBBy\n", "\xEF\xBBy||"},  // no mark: text as it came
      {"\xFFy\n", "\xFFy||"},
      {"y\xEF\xBB\xBF\n", "y\xEF\xBB\xBF||"},  // only at the start
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.in));
    EXPECT_EQ(KeysOfPipedInput(row.in), row.out);
  }
}

// One row per condition: the host's error for it (errno on POSIX, the Win32
// code on Windows) and the number that both tables give it.
TEST(DosErrorFromHost, GivesEachConditionTheSameNumberOnEverySystemAndTheRest51) {
  const std::pair<int, int> table[] = {
      {DUPSWEEP_HOST_ERROR(ENOENT, ERROR_FILE_NOT_FOUND), 53},
      {DUPSWEEP_HOST_ERROR(ENOTDIR, ERROR_PATH_NOT_FOUND), 76},
      {DUPSWEEP_HOST_ERROR(ELOOP, ERROR_BAD_PATHNAME), 76},
      {DUPSWEEP_HOST_ERROR(EMFILE, ERROR_TOO_MANY_OPEN_FILES), 67},
      {DUPSWEEP_HOST_ERROR(ENFILE, ERROR_TOO_MANY_OPEN_FILES), 67},
      {DUPSWEEP_HOST_ERROR(EACCES, ERROR_ACCESS_DENIED), 75},
      {DUPSWEEP_HOST_ERROR(EPERM, ERROR_INVALID_ACCESS), 75},
      {DUPSWEEP_HOST_ERROR(EISDIR, ERROR_INVALID_FUNCTION), 75},
      {DUPSWEEP_HOST_ERROR(EBADF, ERROR_INVALID_HANDLE), 75},
      {DUPSWEEP_HOST_ERROR(EXDEV, ERROR_NOT_SAME_DEVICE), 74},
      {DUPSWEEP_HOST_ERROR(EROFS, ERROR_WRITE_PROTECT), 70},
      {DUPSWEEP_HOST_ERROR(EAGAIN, ERROR_LOCK_VIOLATION), 70},
      {DUPSWEEP_HOST_ERROR(ENOSPC, ERROR_DISK_FULL), 61},
      {DUPSWEEP_HOST_ERROR(EDQUOT, ERROR_HANDLE_DISK_FULL), 61},
      {DUPSWEEP_HOST_ERROR(EFBIG, ERROR_FILE_TOO_LARGE), 61},
      {DUPSWEEP_HOST_ERROR(EIO, ERROR_IO_DEVICE), 57},
      {DUPSWEEP_HOST_ERROR(ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE), 64},
      {DUPSWEEP_HOST_ERROR(ENXIO, ERROR_INVALID_DRIVE), 68},
      {DUPSWEEP_HOST_ERROR(ENODEV, ERROR_BAD_UNIT), 68},
      {DUPSWEEP_HOST_ERROR(EEXIST, ERROR_ALREADY_EXISTS), 58},
      {DUPSWEEP_HOST_ERROR(EEXIST, ERROR_FILE_EXISTS), 58},
      {DUPSWEEP_HOST_ERROR(ENOTEMPTY, ERROR_DIR_NOT_EMPTY), 58},
      {DUPSWEEP_HOST_ERROR(EINVAL, ERROR_INVALID_PARAMETER), 51},
      {DUPSWEEP_HOST_ERROR(ENOMEM, ERROR_NOT_ENOUGH_MEMORY), 51},
      {DUPSWEEP_HOST_ERROR(EPIPE, ERROR_BROKEN_PIPE), 51},
      {DUPSWEEP_HOST_ERROR(EINTR, ERROR_OPERATION_ABORTED), 51},
      {DUPSWEEP_HOST_ERROR(E2BIG, ERROR_BAD_ENVIRONMENT), 51},
      {DUPSWEEP_HOST_ERROR(ECONNREFUSED, ERROR_CONNECTION_REFUSED), 51},
      {-1, 51},
      {0x7FFF, 51},
#ifdef _WIN32
      // Conditions only Windows reports, numbered as DOS numbered them: the
      // drive, the medium, and the rest of the DOS range after the sharing
      // and lock violations.
      {ERROR_SHARING_VIOLATION, 70},
      {ERROR_NOT_READY, 71},
      {ERROR_CRC, 72},
      {ERROR_SEEK, 72},
      {ERROR_NOT_DOS_DISK, 72},
      {ERROR_SECTOR_NOT_FOUND, 72},
      {ERROR_WRITE_FAULT, 72},
      {ERROR_READ_FAULT, 72},
      {ERROR_GEN_FAILURE, 57},
      {ERROR_WRONG_DISK, 75},
      {ERROR_NOT_SUPPORTED, 75},
      {88, 75},
      {89, 51},
#endif
  };
  for (const auto& [host, number] : table) {
    SCOPED_TRACE("host error " + std::to_string(host));
    EXPECT_EQ(static_cast<int>(DosErrorFromHost(host)), number);
  }
}

#ifdef _WIN32
// The console's stop events stand for the stop signals: the first one is
// kept, and it ends a wait for the answer, which a signal does on POSIX.
TEST(StopEvents, ActAsTheStopSignalsAndEndTheWaitForTheAnswer) {
  Win32Interrupts events;
  testing::PipedKeyboard piped("y");
  ASSERT_TRUE(piped.ready());
  const Key typed = piped.keyboard().ReadKey();
  EXPECT_EQ(typed.kind, Key::Kind::kChar);
  EXPECT_EQ(typed.ch, 'y');
  EXPECT_EQ(events.Pending(), 0);

  EXPECT_FALSE(win32::OnConsoleControl(0x7F));  // not a stop event
  EXPECT_EQ(events.Pending(), 0);
  EXPECT_TRUE(win32::OnConsoleControl(CTRL_C_EVENT));
  EXPECT_TRUE(win32::OnConsoleControl(CTRL_CLOSE_EVENT));
  EXPECT_EQ(events.Pending(), 2);  // SIGINT: exit code 130
  // The input's end is not read: the stop event ends the wait first.
  EXPECT_EQ(piped.keyboard().ReadKey().kind, Key::Kind::kInterrupted);
}
#endif

}  // namespace
}  // namespace dupsweep
