// The platform layer: the case rule, wildcard matching, case-insensitive name
// resolution, the console's column tracking with the driver's wrap rule, the
// keys a piped answer gives, and the host-error table.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "driver/console_ops.h"
#include "fake_platform.h"
#include "host_error.h"
#include "piped_keyboard.h"
#include "platform/error_map.h"
#include "platform/host_file_system.h"
#include "platform/keyboard.h"
#include "platform/wildcard_entries.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/interrupts.h"
#else
#include <sys/stat.h>

#include "platform/posix/file_system.h"
#endif
#include "rules/shown_text.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using testing::FakeConsole;

struct TextRow {
  std::string in;
  std::string out;
};

TEST(UpperCase, FoldsAsciiAndSevenAccentedLettersAndKeepsEveryOtherByte) {
  const TextRow rows[] = {
      {"", ""},
      {"scan.log", "SCAN.LOG"},
      // The bytes just outside a-z and A-Z stay.
      {"@AZ[`az{ 09\t", "@AZ[`AZ{ 09\t"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA9\xC3\xB1\xC3\xA5\xC3\xA7",   // äöüéñåç
       "\xC3\x84\xC3\x96\xC3\x9C\xC3\x89\xC3\x91\xC3\x85\xC3\x87"},  // ÄÖÜÉÑÅÇ
      {"b\xC3\xA4r.log", "B\xC3\x84R.LOG"},
      // Capitals stay capitals.
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\x84\xC3\x96\xC3\x9C"},
      // à â æ è ê ë ø ù ÿ ß: other accented letters are kept as typed.
      {"\xC3\xA0\xC3\xA2\xC3\xA6\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xB8\xC3\xB9\xC3\xBF\xC3\x9F",
       "\xC3\xA0\xC3\xA2\xC3\xA6\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xB8\xC3\xB9\xC3\xBF\xC3\x9F"},
      // The second byte of an accented letter behind another lead byte.
      {"\xC4\xA4", "\xC4\xA4"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // €
      // Invalid UTF-8: stray continuation bytes, a lead byte at the end or
      // before ASCII; the bytes stay and the ASCII after them still folds.
      {"\xA4\xB6\xBC", "\xA4\xB6\xBC"},
      {"x\xC3", "X\xC3"},
      {"\xC3"
       "a",
       "\xC3"
       "A"},
      {"\xC3\xC3\xA4", "\xC3\xC3\x84"},
      {"\xFF\xFE"
       "z",
       "\xFF\xFE"
       "Z"},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.in);
    const std::string upper = UpperCase(row.in);
    EXPECT_EQ(upper, row.out);
    EXPECT_EQ(upper.size(), row.in.size());
  }
}

struct MatchRow {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatch, FoldsCaseAndTakesQuestionMarkAsOneCharacter) {
  const MatchRow rows[] = {
      {"", "", true},
      {"", "A", false},
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"SCAN.LOG", "scan.log", true},
      {"scan.log", "SCAN.LOG", true},
      {"SCAN.LOG", "SCAN.LOGX", false},
      {"SCAN?.LOG", "scan1.log", true},
      {"SCAN?.LOG", "SCAN.LOG", false},
      {"SCAN?.LOG", "SCAN12.LOG", false},
      {"SCAN??.LOG", "Scan12.Log", true},
      {"*.LOG", "a.log", true},
      {"*.LOG", "a.log.bak", false},
      {"*.*", "SCANLOG", false},
      {"S*N*.L?G", "scan.lag", true},
      {"A**B", "AB", true},
      {"*AB", "AAAB", true},  // needs a step back after a false start
      {"*A*B*C", "xAyBzC", true},
      {"*A*B*C", "xAyCzB", false},
      {"A?", "A", false},
      {"?", "\xC3\xA4", true},  // ä is one character
      {"??", "\xC3\xA4", false},
      {"B?R.LOG", "b\xC3\xA4r.log", true},
      {"B\xC3\x84R.*", "b\xC3\xA4r.log", true},  // Ä matches ä
      {"*\xC3\xA4", "x\xC3\xA4", true},
  };
  for (const MatchRow& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
    EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.matches);
  }
  EXPECT_TRUE(HasWildcard("A*"));
  EXPECT_TRUE(HasWildcard("DIR/?"));
  EXPECT_FALSE(HasWildcard("DIR/A.B"));
}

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

TEST_F(ResolveNameTest, PrefersTheExactEntryThenTheFirstInByteOrderElseKeepsTheName) {
  std::filesystem::create_directory(dir_ / "Data");
  testing::WriteFile(dir_ / "Data" / "scan.LOG", "a");
  testing::WriteFile(dir_ / "Data" / "Scan.log", "b");
  testing::WriteFile(dir_ / "one.txt", "c");
  testing::WriteFile(dir_ / "ONE.TXT", "d");

  EXPECT_EQ(ResolveName("DATA/SCAN.LOG"), "Data/Scan.log");  // "S" sorts before "s"
  EXPECT_EQ(ResolveName("DATA/scan.LOG"), "Data/scan.LOG");  // an exact entry wins
  EXPECT_EQ(ResolveName("ONE.TXT"), "ONE.TXT");
  EXPECT_EQ(ResolveName("DATA/NEW.DAT"), "Data/NEW.DAT");
  EXPECT_EQ(ResolveName("NOSUCH/SCAN.LOG"), "NOSUCH/SCAN.LOG");
  EXPECT_EQ(ResolveName("./DATA/../ONE.TXT"), "./Data/../ONE.TXT");
}

// A name as the user typed it: of entries that differ only in case, the one
// spelled as typed, then the one in capitals, then the first in byte order.
TEST_F(ResolveNameTest, TheSpellingAsTypedWinsThenCapitalsThenTheFirstInByteOrder) {
  for (const char* name : {"scan.log", "Scan.Log", "SCAN.LOG", "a.txt", "A.Txt"}) {
    testing::WriteFile(dir_ / name, name);
  }
  EXPECT_EQ(ResolveName("scan.log"), "scan.log");
  EXPECT_EQ(ResolveName("Scan.Log"), "Scan.Log");
  EXPECT_EQ(ResolveName("sCaN.lOg"), "SCAN.LOG");
  EXPECT_EQ(ResolveName("a.TXT"), "A.Txt");  // "A" sorts before "a"
  EXPECT_EQ(ResolveName("b.txt"), "b.txt");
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

TEST(ShownText, ControlsBecomeQuestionMarksOrEscapesAndEveryOtherCharacterStays) {
  const struct {
    std::string text;
    std::string on_terminal;
    std::string escaped;
  } rows[] = {
      {"SCAN.LOG", "SCAN.LOG", "SCAN.LOG"},
      {"\x1B[31MSCAN.LOG", "?[31MSCAN.LOG", "\\x1B[31MSCAN.LOG"},
      {"a\x07"
       "b\tc\nd\re",
       "a?b?c?d?e",
       "a\\x07"
       "b\\x09"
       "c\\x0A"
       "d\\x0D"
       "e"},
      {std::string("\0\x7F", 2), "??", "\\x00\\x7F"},
      // Accented letters, other scripts and emoji are characters.
      {"B\xC3\x84R \xE2\x82\xAC \xF0\x9F\x98\x80", "B\xC3\x84R \xE2\x82\xAC \xF0\x9F\x98\x80",
       "B\xC3\x84R \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // C1 controls: U+009B as UTF-8, and a lone 9Bh (CSI to an eight-bit
      // terminal).
      {"x\xC2\x9By", "x?y", "x\\xC2\\x9By"},
      {"x\x9By", "x?y", "x\\x9By"},
      // Bytes outside UTF-8: stray, cut short, overlong, a surrogate, past
      // U+10FFFF. A terminal shows them as it will; standard error escapes
      // them.
      {"\xFF", "\xFF", "\\xFF"},
      {"a\xC3", "a\xC3", "a\\xC3"},
      {"\xC0\xAF", "\xC0\xAF", "\\xC0\\xAF"},
      {"\xE0\x80\xAF", "\xE0?\xAF", "\\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\xED\xA0?", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\xF4???", "\\xF4\\x90\\x80\\x80"},
      {"\xE2\x82", "\xE2?", "\\xE2\\x82"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.escaped);
    EXPECT_EQ(WithControlsAsQuestionMarks(row.text), row.on_terminal);
    EXPECT_EQ(WithControlsEscaped(row.text), row.escaped);
    EXPECT_EQ(HasControlCharacters(row.text), row.on_terminal != row.text);
  }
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

struct WrapRow {
  int width;
  int column;  // where the cursor stands before the piece
  std::string piece;
  std::string written;
  int column_after;
};

TEST(PrintText, StartsAPieceThatDoesNotFitButFitsALineOnANewLine) {
  const std::string twenty(20, 'w');
  const std::string name75(75, 'N');
  const WrapRow rows[] = {
      {20, 10, "abcdefghij", "abcdefghij", 20},  // ends exactly at the edge
      {20, 10, "abcdefghijk", "\nabcdefghijk", 11},
      {20, 10, twenty, "\n" + twenty, 20},       // a whole line
      {20, 10, twenty + "x", twenty + "x", 11},  // longer than a line: in place
      {20, 0, twenty, twenty, 20},
      {20, 20, "x", "\nx", 1},
      {20, 20, "", "", 20},
      {20, 17, "\xC3\x84\xC3\x96\xC3\x9C", "\xC3\x84\xC3\x96\xC3\x9C", 20},  // three columns
      {20, 18, "\xC3\x84\xC3\x96\xC3\x9C", "\n\xC3\x84\xC3\x96\xC3\x9C", 3},
      {80, 10, name75, "\n" + name75, 75},  // after "Log file: "
      {80, 10, std::string(70, 'N'), std::string(70, 'N'), 80},
      {80, 10, std::string(81, 'N'), std::string(81, 'N'), 11},
  };
  for (const WrapRow& row : rows) {
    SCOPED_TRACE("width " + std::to_string(row.width) + ", column " + std::to_string(row.column) +
                 ", piece of " + std::to_string(row.piece.size()) + " bytes");
    FakeConsole console(row.width);
    console.Write(std::string(static_cast<std::size_t>(row.column), '.'));
    console.output.clear();
    PrintText(console, row.piece);
    EXPECT_EQ(console.output, row.written);
    EXPECT_EQ(console.Column(), row.column_after);
  }
}

TEST(PrintNumber, WritesASignPositionTheDigitsAndABlankAsOnePiece) {
  const std::pair<std::int64_t, std::string> forms[] = {
      {1050, " 1050 "},
      {0, " 0 "},
      {-5, "-5 "},
      {7, " 7 "},
      {4294967295, " 4294967295 "},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 "},
  };
  for (const auto& [number, text] : forms) {
    FakeConsole console;
    PrintNumber(console, number);
    EXPECT_EQ(console.output, text);
  }
  // Both blanks count for the wrap rule.
  FakeConsole wraps(20);
  wraps.Write(std::string(15, '.'));
  PrintNumber(wraps, 1050);
  EXPECT_EQ(wraps.output, std::string(15, '.') + "\n 1050 ");
  FakeConsole fits(20);
  fits.Write(std::string(14, '.'));
  PrintNumber(fits, 1050);
  EXPECT_EQ(fits.output, std::string(14, '.') + " 1050 ");

  FakeConsole line_end;
  line_end.Write("abc");
  PrintLineEnd(line_end);
  EXPECT_EQ(line_end.output, "abc\n");
  EXPECT_EQ(line_end.Column(), 0);
}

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
    EXPECT_EQ(DosErrorFromHost(host), number);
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
