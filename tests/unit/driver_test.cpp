// The conversion driver: the estimate's picture, the time text, the answer
// at the prompt and its line editor, the print helpers' wrap rule, the
// failure report, the survey, the progress line, the report, and whole runs
// in a temporary directory.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "driver/conversion.h"
#include "driver/fatal_report.h"
#include "driver/options.h"
#include "driver/run_report.h"
#include "driver/survey.h"
#include "failure_and_snapshot.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "files/fatal_error.h"
#include "host_error.h"
#include "host_file_system.h"
#include "index/index_node.h"
#include "log_builder.h"
#include "platform/interrupts.h"
#include "rules/memory_size.h"
#include "screen/clock_text.h"
#include "screen/console_ops.h"
#include "screen/format_picture.h"
#include "screen/input_field.h"
#include "screen/progress_line.h"
#include "temp_dir.h"

namespace dupsweep {
namespace {

using testing::FakeClock;
using testing::FakeConsole;
using testing::FakeDiagnostics;
using testing::FakeInterrupts;
using testing::ScriptedKeyboard;

TEST(FormatPicture, RoundsToHundredthsInThreePlacesOrWritesAPercentSign) {
  const std::pair<double, std::string> rows[] = {
      {0, "  0.00"},
      {0.5, "  0.50"},
      {2.857142, "  2.86"},
      {12.345678, " 12.35"},
      {999.994, "999.99"},
      {999.995238, "%1000.00"},
      {1 / 1050.0, "  0.00"},
      {6 / 1050.0, "  0.01"},
      {105 / 1050.0, "  0.10"},
      {3000 / 1050.0, "  2.86"},
      {10495 / 1050.0, " 10.00"},  // 9.995238: the carry reaches the whole part
      {104999 / 1050.0, "100.00"},
      {1049994 / 1050.0, "999.99"},  // one record below the boundary
      {1049995 / 1050.0, "%1000.00"},
      {4294967295 / 1050.0, "%4090445.04"},  // the largest count
  };
  for (const auto& [value, text] : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(FormatPicture(value), text);
  }
}

TEST(ClockText, RoundsTheSecondsFromTheHundredthsAndCarries) {
  const std::pair<TimeOfDay, std::string> rows[] = {
      {{9, 5, 7, 0}, "09:05:07"},     {{9, 5, 7, 49}, "09:05:07"},   {{9, 5, 7, 50}, "09:05:08"},
      {{9, 5, 59, 50}, "09:06:00"},   {{9, 59, 59, 99}, "10:00:00"}, {{23, 59, 59, 49}, "23:59:59"},
      {{23, 59, 59, 50}, "00:00:00"}, {{0, 0, 0, 0}, "00:00:00"},    {{12, 34, 56, 78}, "12:34:57"},
  };
  for (const auto& [time, text] : rows) EXPECT_EQ(ClockText(time), text);
}

TEST(FirstField, SkipsLeadingSpaceAndStopsAtACommaOrTheClosingQuote) {
  const std::pair<std::string, std::string> rows[] = {
      {"y", "y"},       {"  y", "y"},
      {"\ty", "y"},     {"\n \ty", "y"},
      {"y,more", "y"},  {"y ", "y "},
      {"a b,c", "a b"}, {"\"y\"", "y"},
      {"\"y", "y"},     {"  \"y, z\" rest", "y, z"},
      {"\"\"y", ""},    {",y", ""},
      {"", ""},         {" \t\n ", ""},
      {"\ry", "\ry"},  // only blanks, tabs and line feeds are skipped
  };
  for (const auto& [line, field] : rows) {
    SCOPED_TRACE("\"" + line + "\"");
    EXPECT_EQ(FirstField(line), field);
  }
}

// The faked services over the real file system, to drive the line editor
// and the prompt with; the keyboard starts with no keys.
struct FakeServicesOnDisk : testing::FakeServices {
  HostFileSystem files;
  Platform platform = On(files);
};

// Keys written as text: DEL is Backspace, ESC is Esc, CR is Enter.
void Script(ScriptedKeyboard& keyboard, std::string_view keys) {
  keyboard.Play(keys, '\x7F');
}

TEST(ReadTypedLine, EchoesEditsAndEndsTheLineAfterEnter) {
  struct Row {
    std::string keys;
    std::string line;
    std::string screen;
  };
  const Row rows[] = {
      {"abc\r", "abc", "abc\n"},
      {"ab\x7F"
       "c\r",
       "ac", "ab\b \bc\n"},
      {"\x7F\x7Fy\r", "y", "y\n"},  // nothing to remove
      {"ab\x7F\x7F\x7Fy\r", "y", "ab\b \b\b \by\n"},
      {"abc\x1By\r", "y", "abc\b \b\b \b\b \by\n"},
      {"\x1B\r", "", "\n"},
      {"\xC3\xA4\x7F\r", "", "\xC3\xA4\b \b\n"},  // ä is one character on the screen
      {"\"y\"\r", "\"y\"", "\"y\"\n"},
      {"", "", "\n"},  // the end of the input
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("keys \"" + row.keys + "\"");
    FakeServicesOnDisk fakes;
    Script(fakes.keyboard, row.keys);
    EXPECT_EQ(ReadTypedLine(fakes.platform), row.line);
    EXPECT_EQ(fakes.console.output, row.screen);
    EXPECT_EQ(fakes.console.Column(), 0);
    EXPECT_EQ(fakes.keyboard.lines_begun, 1);
    EXPECT_EQ(fakes.keyboard.lines_ended, 1);
  }
}

TEST(ReadTypedLine, StopsAtEnterAndLeavesTheKeysAfterIt) {
  FakeServicesOnDisk fakes;
  Script(fakes.keyboard, "a\rb\r");
  EXPECT_EQ(ReadTypedLine(fakes.platform), "a");
  EXPECT_EQ(fakes.console.output, "a\n");
  ASSERT_EQ(fakes.keyboard.keys.size(), 2u);
  EXPECT_EQ(fakes.keyboard.keys.front().ch, 'b');
}

TEST(ReadTypedLine, IgnoresAndDoesNotEchoThe256thAndLaterCharacters) {
  const std::string kept(255, 'x');
  FakeServicesOnDisk full;
  Script(full.keyboard, kept + "zzzzz\r");
  EXPECT_EQ(ReadTypedLine(full.platform), kept);
  EXPECT_EQ(full.console.output, kept + "\n");

  // After the limit a Backspace makes room for one more character.
  FakeServicesOnDisk edited;
  Script(edited.keyboard, kept + "z\x7Fw\r");
  EXPECT_EQ(ReadTypedLine(edited.platform), kept.substr(1) + "w");
  EXPECT_EQ(edited.console.output, kept + "\b \bw\n");
}

// The cap counts characters, not bytes, and a character is echoed whole or
// not at all, so the echo stays valid UTF-8.
TEST(ReadTypedLine, TheCapCountsCharactersAndKeepsEachOneWhole) {
  const auto times = [](std::size_t n, const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
  };
  const std::string ae = "\xC3\xA4", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const std::string xs(254, 'x');
  const struct {
    std::string label, keys, line, screen;
  } rows[] = {
      {"200 ae", times(200, ae) + "\r", times(200, ae), times(200, ae) + "\n"},
      {"300 ae", times(300, ae) + "\r", times(255, ae), times(255, ae) + "\n"},
      {"four-byte characters", times(256, smile) + "\r", times(255, smile),
       times(255, smile) + "\n"},
      {"the 255th of three bytes", xs + euro + ae + "\r", xs + euro, xs + euro + "\n"},
      {"erased at the cap", times(256, ae) + "\x7Fy\r", times(254, ae) + "y",
       times(255, ae) + "\b \by\n"},
      // A lead byte cut short and a stray continuation byte are characters too.
      {"cut short", xs + "\xC3" + "ab\r", xs + "\xC3", xs + "\xC3\n"},
      {"stray", xs + "\xA4\xA4\r", xs + "\xA4", xs + "\xA4\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeServicesOnDisk fakes;
    Script(fakes.keyboard, row.keys);
    EXPECT_EQ(ReadTypedLine(fakes.platform), row.line);
    EXPECT_EQ(fakes.console.output, row.screen);
  }
}

TEST(ReadTypedLine, EndsTheLineAndStopsWhenASignalArrivesWhileWaiting) {
  FakeServicesOnDisk fakes;
  Script(fakes.keyboard, "a");
  fakes.keyboard.Press(Key::Kind::kInterrupted);
  fakes.interrupts.signal = 15;
  try {
    ReadTypedLine(fakes.platform);
    ADD_FAILURE() << "no interruption";
  } catch (const Interrupted& interrupted) {
    EXPECT_EQ(interrupted.signal, 15);
  }
  EXPECT_EQ(fakes.keyboard.lines_ended, 1);

  FakeServicesOnDisk ignored;  // a wake-up without a signal to act on
  Script(ignored.keyboard, "a");
  ignored.keyboard.Press(Key::Kind::kInterrupted);
  Script(ignored.keyboard, "b\r");
  EXPECT_EQ(ReadTypedLine(ignored.platform), "ab");
}

// The end of the input typed at a terminal ends an empty line there and
// leaves the keys after it; once something is typed it does nothing.
TEST(ReadTypedLine, EndOfInputEndsOnlyAnEmptyLine) {
  const struct {
    std::string label, before, after, line, screen;
  } rows[] = {
      {"at once", "", "y\r", "", "\n"},
      {"after erasing", "n\x7F", "y\r", "", "n\b \b\n"},
      {"after Esc", "no\x1B", "y\r", "", "no\b \b\b \b\n"},
      {"with text typed", "y", "z\r", "yz", "yz\n"},
      {"within a character", "\xC3", "\xA4\r", "\xC3\xA4", "\xC3\xA4\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeServicesOnDisk fakes;
    Script(fakes.keyboard, row.before);
    fakes.keyboard.Press(Key::Kind::kEndOfInput);
    Script(fakes.keyboard, row.after);
    EXPECT_EQ(ReadTypedLine(fakes.platform), row.line);
    EXPECT_EQ(fakes.console.output, row.screen);
    EXPECT_EQ(fakes.keyboard.lines_ended, 1);
    EXPECT_EQ(fakes.keyboard.keys.empty(), !row.line.empty()) << "the keys after it stay";
  }
}

// When the console is not where the user types, the prompt, the echo with
// its erasing, a redraw and the line's end go to the terminal as well; a
// stop ends the terminal's line.
TEST(InputField, ThePromptAndTheEchoAlsoReachThePromptEcho) {
  FakeServicesOnDisk fakes;
  FakeConsole terminal(40, true);
  fakes.console.SetPromptEcho(&terminal);
  Script(fakes.keyboard, "nx");
  fakes.keyboard.Press(Key::Kind::kRedraw);
  Script(fakes.keyboard, "\x7F\x1By\r");
  EXPECT_EQ(InputField(fakes.platform, "Go on"), "y");
  const std::string screen = "Go on? nx\rGo on? nx\b \b\b \by\n";
  EXPECT_EQ(fakes.console.output, screen);
  EXPECT_EQ(terminal.output, screen);
  EXPECT_EQ(terminal.Column(), 0);
  EXPECT_GT(terminal.flushes, 0);

  FakeServicesOnDisk stopped;
  FakeConsole stopped_terminal(40, true);
  stopped.console.SetPromptEcho(&stopped_terminal);
  Script(stopped.keyboard, "y");
  stopped.interrupts.signal = 2;
  stopped.interrupts.countdown = 1;  // once the y is in
  EXPECT_THROW(InputField(stopped.platform, "Go on"), Interrupted);
  EXPECT_EQ(stopped_terminal.output, "Go on? y\n");
}

// Back from a stop the row is written anew from column 1, the prompt and the
// typed text, and editing goes on where it was.
TEST(InputField, AfterAStopWritesThePromptAndTheTypedTextAgain) {
  FakeServicesOnDisk fakes;
  Script(fakes.keyboard, "ny");
  fakes.keyboard.Press(Key::Kind::kRedraw);
  Script(fakes.keyboard, "\x7F\x7Fy\r");
  EXPECT_EQ(InputField(fakes.platform, "Go on"), "y");
  EXPECT_EQ(fakes.console.output, "Go on? ny\rGo on? ny\b \b\b \by\n");
  EXPECT_EQ(fakes.keyboard.lines_begun, 1);
  EXPECT_EQ(fakes.keyboard.lines_ended, 1);
}

TEST(InputField, WritesThePromptAndQuestionMarkWithoutWrappingAndReturnsTheFirstField) {
  FakeServicesOnDisk fakes;
  fakes.console.Write(std::string(70, '.'));
  Script(fakes.keyboard, "  \"y\",z\r");
  EXPECT_EQ(InputField(fakes.platform, "Do you want to proceed (y/N)"), "y");
  EXPECT_EQ(fakes.console.output,
            std::string(70, '.') + "Do you want to proceed (y/N)? " + "  \"y\",z\n");
}

TEST(Confirm, GoesOnOnlyForAFirstFieldOfYOrCapitalY) {
  const std::pair<std::string, bool> answers[] = {
      {"y", true},     {"Y", true},       {"  y", true},  {"\ty", true},       {"y,more", true},
      {"\"y\"", true}, {"\"Y\" x", true}, {"y,", true},   {"", false},         {"n", false},
      {"N", false},    {"yes", false},    {"YES", false}, {"y ", false},       {"yy", false},
      {",y", false},   {"\"y \"", false}, {"x,y", false}, {"\xC3\xBD", false},
  };
  for (const auto& [typed, accepted] : answers) {
    SCOPED_TRACE("\"" + typed + "\"");
    FakeServicesOnDisk fakes;
    fakes.keyboard.TypeLine(typed);
    EXPECT_EQ(Confirm(fakes.platform), accepted);
    EXPECT_EQ(fakes.console.output, "Do you want to proceed (y/N)? " + typed + "\n");
  }
}

TEST(Confirm, AcceptsYAfterTheLineWasErasedOrCleared) {
  for (const char* keys : {"n\x7Fy\r", "no\x1By\r", "yes\x1B\x7Fy\r"}) {
    FakeServicesOnDisk fakes;
    Script(fakes.keyboard, keys);
    EXPECT_TRUE(Confirm(fakes.platform)) << keys;
  }
}

TEST(ParseArguments, WordsStartingWithADashAreOptionsUntilALoneDoubleDash) {
  using Mode = Invocation::Mode;
  const struct {
    std::vector<std::string> args;
    Mode mode;
    std::string tail;
    std::string complaint = "";
    bool yes = false;
  } rows[] = {
      {{}, Mode::kConvert, ""},
      {{"scan.log"}, Mode::kConvert, "scan.log"},
      {{" a.log", "b "}, Mode::kConvert, " a.log b "},
      {{"--help"}, Mode::kHelp, ""},
      {{"-h"}, Mode::kHelp, ""},
      {{"scan.log", "--help"}, Mode::kHelp, "scan.log"},
      {{"--version"}, Mode::kVersion, ""},
      {{"-V"}, Mode::kVersion, ""},
      {{"--version", "--help"}, Mode::kHelp, ""},
      {{"-Vh"}, Mode::kHelp, ""},
      {{"--check", "scan.log"}, Mode::kCheck, "scan.log"},
      {{"a.log", "--check", "b"}, Mode::kCheck, "a.log b"},
      {{"--check"}, Mode::kCheck, ""},
      {{"-y", "scan.log"}, Mode::kConvert, "scan.log", "", true},
      {{"scan.log", "--yes"}, Mode::kConvert, "scan.log", "", true},
      {{"-n", "scan.log"}, Mode::kDryRun, "scan.log"},
      {{"--dry-run", "scan.log"}, Mode::kDryRun, "scan.log"},
      {{"-yn", "scan.log"}, Mode::kDryRun, "scan.log", "", true},
      {{"-n", "-n", "scan.log"}, Mode::kDryRun, "scan.log"},
      {{"--", "--help"}, Mode::kConvert, "--help"},
      {{"--", "-y"}, Mode::kConvert, "-y"},
      {{"--", "--"}, Mode::kConvert, "--"},
      {{"--check", "--", "--x.log"}, Mode::kCheck, "--x.log"},
      {{"--undo", "scan.log"}, Mode::kUndo, "scan.log"},
      {{"--undo", "-y", "--", "-x.log"}, Mode::kUndo, "-x.log", "", true},
      {{"--undo", "--check", "scan.log"},
       Mode::kBadCommandLine,
       "scan.log",
       "'--undo' and '--check' cannot be given together"},
      {{"--frob"}, Mode::kBadCommandLine, "", "unknown option '--frob'"},
      {{"--help", "--Help", "--x"}, Mode::kBadCommandLine, "", "unknown option '--Help'"},
      {{"--check=scan.log"}, Mode::kBadCommandLine, "", "unknown option '--check=scan.log'"},
      {{"-x"}, Mode::kBadCommandLine, "", "unknown option '-x'"},
      {{"-H"}, Mode::kBadCommandLine, "", "unknown option '-H'"},
      {{"-"}, Mode::kBadCommandLine, "", "unknown option '-'"},
      {{"-help"}, Mode::kBadCommandLine, "", "unknown option '-e' in '-help'"},
      {{"scan.log", "-v"}, Mode::kBadCommandLine, "scan.log", "unknown option '-v'"},
      {{"-n", "--check", "scan.log"},
       Mode::kBadCommandLine,
       "scan.log",
       "'--dry-run' and '--check' cannot be given together"},
      {{"-h", "-n", "--check"}, Mode::kHelp, ""},
#ifdef _WIN32
      {{"/?"}, Mode::kHelp, ""},
      {{"--", "/?"}, Mode::kConvert, "/?"},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const Invocation invocation = ParseArguments(row.args);
    EXPECT_EQ(invocation.mode, row.mode);
    EXPECT_EQ(invocation.command_tail, row.tail);
    EXPECT_EQ(invocation.complaint, row.complaint);
    EXPECT_EQ(invocation.yes, row.yes);
  }
}

// An option with a value, in each of the ways a value may be given.
// The memory budget: sizes as sort's -S takes them, and the default share
// of the least of the limits the system sets.
TEST(MemoryBudget, SizesTakeTheUsualSuffixesAndTheDefaultIsHalfTheLeastLimit) {
  const struct {
    const char* text;
    std::uint64_t bytes;  // 0: refused
  } sizes[] = {
      {"512", 512ULL << 10},
      {"100b", 100},
      {"64K", 64ULL << 10},
      {"64k", 64ULL << 10},
      {"256M", 256ULL << 20},
      {"3G", 3ULL << 30},
      {"2t", 2ULL << 40},
      {"0", 0},
      {"0M", 0},
      {"", 0},
      {"M", 0},
      {"1.5G", 0},
      {"12X", 0},
      {"10MB", 0},
      {"-1", 0},
      {"16777216T", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& row : sizes) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseMemorySize(row.text).value_or(0), row.bytes);
  }
  EXPECT_EQ(ParseArguments({"--memory", "64M", "a"}).memory, 64ULL << 20);
  EXPECT_EQ(ParseArguments({"--memory=1G", "a"}).mode, Invocation::Mode::kConvert);
  EXPECT_EQ(ParseArguments({"--memory=1Q", "a"}).mode, Invocation::Mode::kBadCommandLine);
  EXPECT_EQ(ParseArguments({"a"}).memory, 0u);
  EXPECT_EQ(ParseArguments({"--threads", "6", "a"}).threads, 6u);
  EXPECT_EQ(ParseArguments({"--threads=1024", "a"}).threads, 1024u);
  EXPECT_EQ(ParseArguments({"a"}).threads, 0u);
  for (const char* bad : {"--threads=0", "--threads=1025", "--threads=x", "--threads="}) {
    EXPECT_EQ(ParseArguments({bad, "a"}).mode, Invocation::Mode::kBadCommandLine) << bad;
  }

  constexpr std::uint64_t G = 1ULL << 30;
  EXPECT_EQ(DefaultMemoryBudget(24 * G, 0, 0), 12 * G);
  EXPECT_EQ(DefaultMemoryBudget(24 * G, 2 * G, 0), G);
  EXPECT_EQ(DefaultMemoryBudget(24 * G, 8 * G, G), G / 2);
  EXPECT_EQ(DefaultMemoryBudget(0, 0, 4 * G), 2 * G);
  EXPECT_EQ(DefaultMemoryBudget(0, 0, 0), 0u);  // nothing known: no budget
  // The default threads: the processors, fewer when their stacks would not
  // fit in a quarter of an address-space limit.
  EXPECT_EQ(DefaultThreads(15, 0), 15u);
  EXPECT_EQ(DefaultThreads(15, 4 * G), 15u);
  EXPECT_EQ(DefaultThreads(15, 256ULL << 20), 8u);
  EXPECT_EQ(DefaultThreads(15, 48ULL << 20), 1u);
  EXPECT_EQ(DefaultThreads(1, 0), 1u);

  EXPECT_EQ(ParseGroupLimit("max\n"), 0u);
  EXPECT_EQ(ParseGroupLimit("1073741824\n"), G);
  EXPECT_EQ(ParseGroupLimit("9223372036854771712\n"), 0u);  // version 1's "no limit"
  EXPECT_EQ(ParseGroupLimit(""), 0u);
}

TEST(ParseArguments, AnOptionWithAValueTakesItInEveryUsualSpelling) {
  static std::string taken;
  const OptionSpec options[] = {
      {"--level", 'l', Invocation::Mode::kConvert, true,
       [](Invocation&, std::string_view value) -> std::optional<std::string> {
         if (value == "bad") return "bad level";
         taken = value;
         return std::nullopt;
       }},
      {"--yes", 'y', Invocation::Mode::kConvert, false,
       [](Invocation& invocation, std::string_view) -> std::optional<std::string> {
         invocation.yes = true;
         return std::nullopt;
       }},
  };
  const struct {
    std::vector<std::string> args;
    std::string value;
    std::string complaint;
    std::string tail;
  } rows[] = {
      {{"--level=3", "a"}, "3", "", "a"},
      {{"--level", "4", "a"}, "4", "", "a"},
      {{"-l5", "a"}, "5", "", "a"},
      {{"-l", "6", "a"}, "6", "", "a"},
      {{"-yl7", "a"}, "7", "", "a"},
      {{"--level=", "a"}, "", "", "a"},
      {{"--level"}, "", "option '--level' needs a value", ""},
      {{"-l", "bad"}, "", "bad level", ""},
      {{"--levels=1"}, "", "unknown option '--levels=1'", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    taken = "";
    const Invocation invocation = ParseArguments(row.args, options);
    EXPECT_EQ(taken, row.value);
    EXPECT_EQ(invocation.complaint, row.complaint);
    EXPECT_EQ(invocation.mode, row.complaint.empty() ? Invocation::Mode::kConvert
                                                     : Invocation::Mode::kBadCommandLine);
    EXPECT_EQ(invocation.command_tail, row.tail);
  }
}

// The log stays open: the run reads it through this handle later.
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

TEST(FatalErrorReport, EndsTheLineThenWritesTheNumberAndTheSite) {
  const struct {
    int column;
    FatalError error;
    std::string written;
  } rows[] = {
      {0, {DosError{53}, Site{23}}, "\nError 53 at pgm-ctr: 23"},
      {5, {DosError{53}, Site{23}}, ".....\nError 53 at pgm-ctr: 23"},
      {0, {DosError{61}, Site{0}}, "\nError 61"},
  };
  for (const auto& row : rows) {
    testing::FakeConsole console;
    console.Write(std::string(static_cast<std::size_t>(row.column), '.'));
    ReportFatalError(console, row.error);
    EXPECT_EQ(console.output, row.written);
  }
  EXPECT_EQ(testing::FailureOf([] { Fail(DosError{64}, Site{12}); }), std::make_pair(64, 12));
}

TEST(MeasureLog, CountsWholeRecordsAndLeavesTheLogAsItWas) {
  testing::TempDir dir;
  testing::ScopedChdir chdir(dir.path());
  HostFileSystem fs;
  const std::pair<std::size_t, std::uint32_t> sizes[] = {{0, 0},   {69, 0},  {70, 1},
                                                         {139, 1}, {140, 2}, {1000, 14}};
  for (const auto& [bytes, count] : sizes) {
    SCOPED_TRACE(bytes);
    const std::string content(bytes, 'r');
    testing::WriteFile(dir / "SCAN.LOG", content);
    testing::SetReadOnly(dir / "SCAN.LOG", bytes % 2 != 0);  // read-only is enough
    RecordFiles files(fs);
    const LogMeasure measure = MeasureLog(files, "SCAN.LOG");
    EXPECT_EQ(measure.LineCount, count);
    EXPECT_EQ(measure.LogSize, bytes);
    EXPECT_TRUE(files.IsOpen(measure.File));
    files.CloseAll();
    EXPECT_EQ(testing::ReadFile(dir / "SCAN.LOG"), content);
    testing::SetReadOnly(dir / "SCAN.LOG", false);
  }
}

TEST(PrintSurvey, WritesTheCountAndEstimateAndWrapsEachPiece) {
  const std::string long_name(70, 'L');
  const struct {
    std::string log_file;
    std::uint32_t lines;
    std::string screen;
  } rows[] = {
      {"SCAN.LOG", 3000, "Old LOG file: SCAN.LOG, ( 3000  lines, Approx.   2.86 minute(s))\n"},
      {"SCAN.LOG", 0, "Old LOG file: SCAN.LOG, ( 0  lines, Approx.   0.00 minute(s))\n"},
      {"SCAN.LOG", 1049995,
       "Old LOG file: SCAN.LOG, ( 1049995  lines, Approx. %1000.00 minute(s))\n"},
      {long_name, 12,
       "Old LOG file: \n" + long_name + ", ( 12 \n lines, Approx.   0.01 minute(s))\n"},
  };
  for (const auto& row : rows) {
    FakeConsole console;
    PrintSurvey(console, row.log_file, row.lines);
    EXPECT_EQ(console.output, row.screen);
  }
}

TEST(ProgressLine, RepaintsATerminalAtMostEvery40MillisecondsAndSettlesOnTheLastNumber) {
  FakeConsole console(80, /*terminal=*/true);
  FakeClock clock;
  ProgressLine progress(console, clock);
  for (std::uint32_t line = 1; line <= 1000; ++line) {
    // 1000 ms at line 1; 39 ms later until line 511; 40 ms after the first
    // paint from line 512 on; one more ms from line 768 on.
    clock.milliseconds = line == 1 ? 1000 : line < 512 ? 1039 : line < 768 ? 1040 : 1041;
    progress.Show(line);
    if (line == 1) {
      EXPECT_EQ(console.output, "Working on line:  1 ");
    }
  }
  EXPECT_EQ(console.output, "Working on line:  1 \rWorking on line:  512 ");
  progress.Settle();
  progress.Settle();
  EXPECT_EQ(console.output,
            "Working on line:  1 \rWorking on line:  512 \rWorking on line:  1000 ");
  EXPECT_EQ(console.flushes, 3);
}

TEST(ProgressLine, WritesOnceWithTheFinalNumberWhenNotATerminal) {
  FakeConsole console;
  FakeClock clock;
  ProgressLine progress(console, clock);
  for (std::uint32_t line = 1; line <= 3000; ++line) {
    clock.milliseconds += 100;
    progress.Show(line);
  }
  EXPECT_EQ(console.output, "");
  progress.Settle();
  EXPECT_EQ(console.output, "Working on line:  3000 ");

  FakeConsole empty_pass;
  ProgressLine nothing(empty_pass, clock);
  nothing.Settle();
  EXPECT_EQ(empty_pass.output, "");
}

// The numbers a terminal was shown, in order.
std::vector<std::uint32_t> PaintedNumbers(const std::string& screen) {
  std::vector<std::uint32_t> numbers;
  const std::string text = "Working on line:  ";
  for (std::size_t at = screen.find(text); at != std::string::npos;
       at = screen.find(text, at + 1)) {
    numbers.push_back(static_cast<std::uint32_t>(std::stoul(screen.substr(at + text.size()))));
  }
  return numbers;
}

// A log read twice (the index in slices) shows one count through both
// readings: it only grows, so every text covers the one before it, it is
// halfway at the end of the first reading, and it ends on the last record.
TEST(ProgressLine, CountsThroughEveryReadingOfTheLogAndEndsOnItsLastRecord) {
  FakeConsole console(80, /*terminal=*/true);
  FakeClock clock;
  ProgressLine progress(console, clock);
  progress.ReadsEachRecord(2, 1000);
  for (int reading = 0; reading < 2; ++reading) {
    if (reading == 1) {
      EXPECT_EQ(PaintedNumbers(console.output).back(), 384u);  // record 768 of 2000
      progress.NextReading();
    }
    for (std::uint32_t line = 1; line <= 1000; ++line) {
      clock.milliseconds += 100;
      progress.Show(line);
    }
  }
  progress.Settle();
  const std::vector<std::uint32_t> painted = PaintedNumbers(console.output);
  EXPECT_EQ(painted, (std::vector<std::uint32_t>{1, 128, 256, 384, 628, 756, 884, 1000}));
}

TEST(PrintReport, WritesDupesWorstCaseAsTheTrueCountAndBothTimes) {
  const struct {
    std::uint32_t dupes;
    std::uint32_t worst;
    std::string screen;
  } rows[] = {
      {12, 17,
       "\n\nDupe(s) found:  12 \nWorst case:  17  disk accesses.\n"
       "Started at 10:15:03, Ended at 10:17:55\nDone!\n"},
      {0, 0, "\nWorst case:  0  disk accesses.\nStarted at 10:15:03, Ended at 10:17:55\nDone!\n"},
      {1, 70000,
       "\n\nDupe(s) found:  1 \nWorst case:  70000  disk accesses.\n"
       "Started at 10:15:03, Ended at 10:17:55\nDone!\n"},
      {4294967295, 4294967295,
       "\n\nDupe(s) found:  4294967295 \nWorst case:  4294967295  disk accesses.\n"
       "Started at 10:15:03, Ended at 10:17:55\nDone!\n"},
  };
  for (const auto& row : rows) {
    FakeConsole console;
    FakeClock clock;
    clock.now = {10, 17, 54, 50};
    PassCounts counts;
    counts.DupeCount = row.dupes;
    counts.WorstCase = row.worst;
    counts.StartTime = "10:15:03";
    PrintReport(console, clock, counts);
    EXPECT_EQ(console.output, row.screen);
  }
}

// A clock that reads a given time of day on each reading.
class ReadingsClock final : public Clock {
 public:
  explicit ReadingsClock(std::vector<TimeOfDay> times) : times_(std::move(times)) {}
  TimeOfDay Now() override { return times_[std::min(readings++, times_.size() - 1)]; }
  std::uint64_t Milliseconds() override { return 0; }
  std::size_t readings = 0;

 private:
  std::vector<TimeOfDay> times_;
};

// Whole runs in a temporary directory, with each engine.
class WholeRun : public ::testing::TestWithParam<bool> {
 protected:
  WholeRun() : chdir_(dir_.path()) {}
  int Run(std::string_view tail, std::string_view typed) {
    keyboard_.TypeLine(typed);
    Platform platform{console_, keyboard_, clock_, files_, interrupts_, diagnostics_};
    return RunConversion(tail, platform, GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed);
  }

  testing::TempDir dir_;
  testing::ScopedChdir chdir_;
  FakeConsole console_;
  ScriptedKeyboard keyboard_;
  ReadingsClock clock_{{{10, 15, 3, 20}, {10, 17, 55, 49}}};
  FakeInterrupts interrupts_;
  HostFileSystem files_;
  FakeDiagnostics diagnostics_;
};

std::string NodeBytes(std::vector<IndexNode> nodes) {
  std::string bytes;
  for (const IndexNode& node : nodes) {
    const IndexNode::Bytes b = node.Encode();
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

TEST_P(WholeRun, ConvertsALogWithADuplicateAndShowsTheWholeDialogue) {
  const std::string log = testing::LogOfKeys({0x50, 0x30, 0x30});
  testing::WriteFile(dir_ / "scan.log", log);
  EXPECT_EQ(Run(" scan.log", "y"), 0);
  EXPECT_EQ(console_.output,
            "DupSweep 1.2, PicScan 4.0 Log Conversion Utility\n"
            "Keeps the first line of every signature and moves the repeats aside.\n"
            "\n"
            "Old LOG file: SCAN.LOG, ( 3  lines, Approx.   0.00 minute(s))\n"
            "Do you want to proceed (y/N)? y\n"
            "\n"
            "New LOG file: SCAN.LOG\n"
            "    TRE file: SCAN.TRE\n"
            "    DUP file: SCAN.DUP\n"
            "\n"
            "Working on line:  3 \n"
            "\n"
            "Dupe(s) found:  1 \n"
            "Worst case:  2  disk accesses.\n"
            "Started at 10:15:03, Ended at 10:17:55\n"
            "Done!\n");
  EXPECT_EQ(clock_.readings, 2u);
  const std::map<std::string, std::string> expected = {
      {"SCAN.OLD", log},
      {"scan.log", log.substr(0, 140)},  // the new log keeps the log's name on disk
      {"SCAN.DUP", log.substr(140)},
      {"SCAN.TRE", NodeBytes({{0x50, 1, 2, 0}, {0x30, 2, 0, 0}})},
  };
  EXPECT_EQ(testing::Snapshot(dir_.path()), expected);
}

TEST_P(WholeRun, ARefusalAtThePromptLeavesTheDirectoryAsItWas) {
  testing::WriteFile(dir_ / "SCAN.LOG", testing::LogOfKeys({1, 2, 1}));
  testing::WriteFile(dir_ / "SCAN.TRE", "stale index");
  testing::WriteFile(dir_ / "SCAN.DUP", "stale duplicates");
  const auto before = testing::Snapshot(dir_.path());
  for (const char* typed : {"n", "", "yes", "y "}) {
    SCOPED_TRACE(typed);
    console_.output.clear();
    EXPECT_EQ(Run("SCAN.LOG", typed), 0);
    const std::string prompt = "Do you want to proceed (y/N)? " + std::string(typed) + "\n";
    ASSERT_GE(console_.output.size(), prompt.size());
    EXPECT_EQ(console_.output.substr(console_.output.size() - prompt.size()), prompt);
    EXPECT_EQ(testing::Snapshot(dir_.path()), before);
  }
  EXPECT_EQ(clock_.readings, 0u);
}

// A signal that arrives with the key that ends the answer, as when Ctrl-C
// ends both the program that pipes the answer in and this one, stops the
// run whatever the answer.
TEST_P(WholeRun, ASignalThatComesWithTheEndOfTheAnswerStopsTheRun) {
  // Types the keys of the answer; the signal arrives with the last.
  class SignalWithTheEnd final : public Keyboard {
   public:
    SignalWithTheEnd(Keyboard& keys, FakeInterrupts& interrupts)
        : keys_(keys), interrupts_(interrupts) {}
    Key ReadKey() override {
      const Key key = keys_.ReadKey();
      if (key.kind == Key::Kind::kEnter) interrupts_.signal = SIGINT;
      return key;
    }

   private:
    Keyboard& keys_;
    FakeInterrupts& interrupts_;
  };
  testing::WriteFile(dir_ / "SCAN.LOG", testing::LogOfKeys({1, 2, 1}));
  const auto before = testing::Snapshot(dir_.path());
  for (const char* typed : {"n", "", "y"}) {
    SCOPED_TRACE(std::string("answer \"") + typed + "\"");
    ScriptedKeyboard keys(typed);
    interrupts_.signal = 0;
    SignalWithTheEnd keyboard(keys, interrupts_);
    Platform platform{console_, keyboard, clock_, files_, interrupts_, diagnostics_};
    EXPECT_EQ(RunConversion("SCAN.LOG", platform,
                            GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed),
              128 + SIGINT);
    EXPECT_EQ(testing::Snapshot(dir_.path()), before);
  }
}

// Before the prompt, one line when the log's folder has less free space than
// the run may need: the outputs (the log's records between the new log and
// the duplicates file, 16 bytes a record at most for the index), and the
// temporary files of an index in slices (36 bytes a record at most).
TEST_P(WholeRun, WarnsBeforeThePromptWhenTheFolderHasLessFreeThanTheRunMayNeed) {
  const IndexEngine engine = GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed;
  const std::string log = testing::LogOfKeys({1, 2, 1});  // 3 records: 258 bytes, sliced 366
  const std::string head = "warning: the folder of SCAN.LOG has ";
  const struct {
    std::uint64_t free;
    std::uint64_t memory;  // 64: too little for the index in memory
    std::string warning;   // empty: none
  } rows[] = {
      {1000, 0, ""},
      {258, 0, ""},
      {257, 0, head + "257 bytes free, and the run may need up to 258 bytes (its outputs)"},
      {366, 64, ""},
      {300, 64,
       head + "300 bytes free, and the run may need up to 366 bytes (its outputs and temporary "
              "files)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.free) + " bytes free, budget " + std::to_string(row.memory));
    testing::WriteFile(dir_ / "SCAN.LOG", log);
    FakeConsole console;
    ScriptedKeyboard keyboard("n");
    FakeDiagnostics diagnostics;
    testing::FaultyFileSystem files(files_);
    files.SetFreeSpace(row.free);
    Platform platform{console, keyboard, clock_, files, interrupts_, diagnostics};
    EXPECT_EQ(RunConversion("scan.log", platform, engine, RunChoices{.memory = row.memory}), 0);
    std::vector<std::string> want;
    if (!row.warning.empty()) {
      want.push_back(row.warning +
                     ": should the disk fill up, the run stops and puts the log "
                     "back");
    }
    EXPECT_EQ(diagnostics.lines, want);
    EXPECT_NE(console.output.find("Do you want to proceed"), std::string::npos) << "no prompt";
  }
}

// SIGINT at every moment of a run, marked by the file operation it comes
// with: until the pass has closed its outputs, the index written at the end
// included, and also in a pass over no records, the run stops with 130 and
// the disk is put back. Only after that may the run stand.
TEST_P(WholeRun, AStopAtAnyMomentBeforeTheRunStandsPutsTheDiskBack) {
  using Op = testing::FaultyFileSystem::Op;
  const IndexEngine engine = GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed;
  const std::vector<std::vector<std::uint32_t>> logs = {{}, {0x50, 0x30, 0x30, 0x70, 0x10}};
  // One thread, and a team of three, which only the hashed engine takes.
  for (const unsigned threads : {1u, 3u})
    for (const std::vector<std::uint32_t>& keys : logs) {
      SCOPED_TRACE(std::to_string(keys.size()) + " records, " + std::to_string(threads) +
                   " threads");
      const std::string log = testing::LogOfKeys(keys);
      struct Ran {
        int exit_code;
        long calls;
        long last_removal;  // the number of the run's last deletion
        std::map<std::string, std::string> files;
        std::string screen;
      };
      const auto run = [&](long signal_at) {
        const testing::TempDir dir;
        const testing::ScopedChdir in(dir.path());
        testing::WriteFile(dir / "SCAN.LOG", log);
        FakeConsole console;
        ScriptedKeyboard keyboard("y");
        FakeInterrupts interrupts;
        testing::FaultyFileSystem files(files_);
        long last_removal = 0;
        files.BeforeEachCall([&](Op op, long call) {
          if (call == signal_at) interrupts.signal = SIGINT;
          if (op == Op::kRemove) last_removal = call;
        });
        Platform platform{console, keyboard, clock_, files, interrupts, diagnostics_};
        const int exit_code =
            RunConversion("scan.log", platform, engine, RunChoices{.threads = threads});
        return Ran{exit_code, files.TotalCalls(), last_removal, testing::Snapshot(dir.path()),
                   console.output};
      };
      const Ran clean = run(0);
      ASSERT_EQ(clean.exit_code, 0) << clean.screen;
      // Deleting its record, the last deletion of a run that finishes, makes
      // the run stand; every output is written and closed before it.
      ASSERT_GT(clean.last_removal, 0);
      for (long k = 1; k <= clean.calls; ++k) {
        SCOPED_TRACE("SIGINT as call " + std::to_string(k) + " of " + std::to_string(clean.calls) +
                     " begins");
        const Ran ran = run(k);
        if (k >= clean.last_removal) {
          EXPECT_EQ(ran.exit_code, 0);
          EXPECT_EQ(ran.files, clean.files);
          EXPECT_TRUE(ran.screen.ends_with("Done!\n"));
          continue;
        }
        EXPECT_EQ(ran.exit_code, 128 + SIGINT);
        EXPECT_EQ(ran.files, (std::map<std::string, std::string>{{"SCAN.LOG", log}}));
        EXPECT_EQ(ran.screen.find("Done!"), std::string::npos);
      }
    }
}

// On a terminal, with a budget that puts the index in slices (so that the
// hashed engine reads the log twice): the progress line only grows, through
// both readings, and the screen ends as a run in memory ends it.
TEST_P(WholeRun, TheProgressLineOfARunInSlicesOnlyGrowsAndEndsOnTheLastRecord) {
  // 50 ms more at every look.
  class TickingClock final : public Clock {
   public:
    TimeOfDay Now() override { return {10, 15, 3, 0}; }
    std::uint64_t Milliseconds() override { return milliseconds += 50; }
    std::uint64_t milliseconds = 0;
  };
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 3000; ++i) keys.push_back((i * 7919u) % 2000u);
  testing::WriteFile(dir_ / "SCAN.LOG", testing::LogOfKeys(keys));
  FakeConsole console(80, /*terminal=*/true);
  ScriptedKeyboard keyboard("y");
  TickingClock clock;
  Platform platform{console, keyboard, clock, files_, interrupts_, diagnostics_};
  ASSERT_EQ(
      RunConversion("SCAN.LOG", platform, GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed,
                    RunChoices{.memory = 4096}),
      0)
      << console.output;
  const std::vector<std::uint32_t> painted = PaintedNumbers(console.output);
  ASSERT_GE(painted.size(), 5u);
  EXPECT_TRUE(std::is_sorted(painted.begin(), painted.end())) << ::testing::PrintToString(painted);
  EXPECT_EQ(painted.back(), 3000u);
  EXPECT_NE(console.output.find("Working on line:  3000 \n\nDupe(s) found:  1000 \n"),
            std::string::npos)
      << console.output;
}

// A run killed outright while it converts the log typed as its full path
// is put back by a run typed from inside the folder, and the other way
// round, and on Windows whichever separators either run types: the record
// names entries of the folder, not paths.
TEST_P(WholeRun, ARunKilledUnderOneSpellingOfItsPathIsPutBackUnderAnother) {
  using Op = testing::FaultyFileSystem::Op;
  const std::string log = testing::LogOfKeys({0x50, 0x30, 0x30, 0x70});
  std::string full = testing::Utf8Name(dir_.path()) + "/scan.log";
  if (full.find('.') != full.rfind('.')) GTEST_SKIP() << "a period in the folder's name";
  std::string other = full;
#ifdef _WIN32
  std::replace(full.begin(), full.end(), '/', '\\');
#endif
  const std::pair<std::string, std::string> spellings[] = {
      {full, "scan.log"}, {"scan.log", full}, {full, other}};
  for (const auto& [killed_as, rerun_as] : spellings) {
    SCOPED_TRACE("killed as " + killed_as + ", run again as " + rerun_as);
    testing::WriteFile(dir_ / "SCAN.LOG", log);
    {
      testing::FaultyFileSystem files(files_);
      // The first read is the look at the log's first records before the
      // prompt; the second is the pass's.
      int reads = 0;
      files.BeforeEachCall([&](Op op, long call) {
        if (op == Op::kRead && ++reads == 2) files.VanishAtCall(call + 1);  // in the pass
      });
      ScriptedKeyboard keyboard("y");
      Platform platform{console_, keyboard, clock_, files, interrupts_, diagnostics_};
      EXPECT_THROW(RunConversion(killed_as, platform, IndexEngine::kHashed),
                   testing::FaultyFileSystem::Vanished);
    }
    ASSERT_EQ(testing::Snapshot(dir_.path()).count("SCAN-RUN"), 1u);
    diagnostics_.lines.clear();
    EXPECT_EQ(Run(rerun_as, "n"), 0);
    ASSERT_EQ(diagnostics_.lines.size(), 1u);
    EXPECT_NE(diagnostics_.lines[0].find("was killed before it finished"), std::string::npos)
        << diagnostics_.lines[0];
    EXPECT_EQ(testing::Snapshot(dir_.path()),
              (std::map<std::string, std::string>{{"SCAN.LOG", log}}));
  }
}

// Killed outright in its pass; then another file is put in place of an
// output (renamed over it, as anyone who may write to the folder can). The
// next run deletes only what the killed run made: the file put in place of
// SCAN.TRE or SCAN.DUP stays, byte for byte, beside the log given its name
// back; one put where the new log was keeps the log's name taken, so
// nothing is changed (exit 2) until it is moved away.
TEST_P(WholeRun, AFileRenamedOverAnOutputAfterAKillIsLeftAlone) {
  using Op = testing::FaultyFileSystem::Op;
  const std::string log = testing::LogOfKeys({0x50, 0x30, 0x30, 0x70});
  const std::string planted = "a file of someone else's\n";
  for (const std::string name : {"SCAN.TRE", "SCAN.DUP", "SCAN.LOG"}) {
    SCOPED_TRACE("a file renamed over " + name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    testing::WriteFile(dir_ / "SCAN.LOG", log);
    {
      testing::FaultyFileSystem files(files_);
      // Killed after the pass's first close, of the log once read: every
      // output is made and written down in the record by then.
      int closes = 0;
      files.BeforeEachCall([&](Op op, long call) {
        if (op == Op::kClose && ++closes == 1) files.VanishAtCall(call + 1);
      });
      ScriptedKeyboard keyboard("y");
      Platform platform{console_, keyboard, clock_, files, interrupts_, diagnostics_};
      EXPECT_THROW(RunConversion("scan.log", platform,
                                 GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed),
                   testing::FaultyFileSystem::Vanished);
    }
    const std::map<std::string, std::string> killed = testing::Snapshot(dir_.path());
    ASSERT_EQ(killed.count("SCAN-RUN"), 1u);
    ASSERT_EQ(killed.count(name), 1u) << "killed once the output was made";
    testing::WriteFile(dir_ / "PLANTED", planted);
    std::filesystem::rename(dir_ / "PLANTED", dir_ / name);
    const std::map<std::string, std::string> before = testing::Snapshot(dir_.path());
    diagnostics_.lines.clear();
    if (name == "SCAN.LOG") {
      EXPECT_EQ(Run("scan.log", "n"), 2);
      ASSERT_FALSE(diagnostics_.lines.empty());
      EXPECT_NE(diagnostics_.lines[0].find("but SCAN.LOG is not the new log that run made: "
                                           "nothing was changed"),
                std::string::npos)
          << diagnostics_.lines[0];
      EXPECT_EQ(testing::Snapshot(dir_.path()), before);
      std::filesystem::rename(dir_ / "SCAN.LOG", dir_ / "MINE.LOG");
      diagnostics_.lines.clear();
      EXPECT_EQ(Run("scan.log", "n"), 0);
      EXPECT_EQ(testing::Snapshot(dir_.path()),
                (std::map<std::string, std::string>{{"MINE.LOG", planted}, {"SCAN.LOG", log}}));
      continue;
    }
    // Back, and no further: converting would delete the file left.
    EXPECT_EQ(Run("scan.log", "n"), 2);
    EXPECT_EQ(diagnostics_.lines,
              std::vector<std::string>{
                  "a run of SCAN.LOG was killed before it finished; its outputs are deleted and "
                  "SCAN.LOG is back under its own name; " +
                  name +
                  " is not a file that run made, and was left as it is; converting would delete "
                  "it, so nothing more was done: move it away, then run again"});
    EXPECT_EQ(testing::Snapshot(dir_.path()),
              (std::map<std::string, std::string>{{"SCAN.LOG", log}, {name, planted}}));
  }
}

// A killed run's record that cannot be deleted for a reason that stays (the
// folder's permissions, a disk that cannot be written to: what root meets too,
// so the failures are made) says what stops it and what to do about it: "delete
// it by hand" would fail the same way, for ever. A failure that may pass, or a
// record made read-only, which the user may delete, says to delete it by hand.
// Once what stops it is gone, the next run deletes it and goes on. So for the
// record of a run killed before it moved the log aside, and for one put back.
TEST_P(WholeRun, ARecordThatCannotBeDeletedForAReasonThatStaysSaysWhatStopsIt) {
  using Op = testing::FaultyFileSystem::Op;
  namespace fs = std::filesystem;
  const std::string log = testing::LogOfKeys({0x50, 0x30, 0x30, 0x70});
  const std::string by_hand = "; delete it by hand, then run again";
  struct Case {
    const char* label;
    int host_error;  // the record's deletion fails with it; 0: the record is read-only
    std::string said;
  };
  const Case cases[] = {
#ifdef _WIN32
      {"access denied", ERROR_ACCESS_DENIED,
       "deleting SCAN-RUN failed with error 75: the system does not permit SCAN-RUN to be "
       "deleted (the permissions of SCAN-RUN or of its folder do not let you): have them changed "
       "(by their owner, or an administrator), then run again"},
      {"a write-protected disk", ERROR_WRITE_PROTECT,
       "deleting SCAN-RUN failed with error 70: the disk SCAN-RUN is on is write-protected: "
       "remove its write protection, then run again"},
      {"held open by another process", ERROR_SHARING_VIOLATION,
       "deleting SCAN-RUN failed with error 70" + by_hand},
#else
      {"a folder that cannot be written to", EACCES,
       "deleting SCAN-RUN failed with error 75: the folder SCAN-RUN is in does not let it be "
       "deleted (the folder cannot be written to): make that folder writable (as its owner), "
       "then run again"},
      {"not permitted", EPERM,
       "deleting SCAN-RUN failed with error 75: the system does not permit SCAN-RUN to be "
       "deleted (SCAN-RUN or its folder may be immutable or append-only, or the folder sticky "
       "and another user's): remove what stops it, then run again"},
      {"a disk mounted for reading only", EROFS,
       "deleting SCAN-RUN failed with error 70: the disk SCAN-RUN is on is mounted for reading "
       "only: mount it for writing, then run again"},
      {"a fault of the device", EIO, "deleting SCAN-RUN failed with error 57" + by_hand},
#endif
      {"a read-only record", 0, "deleting SCAN-RUN failed with error 75" + by_hand},
  };
  const auto clear = [this] {
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
      fs::remove(entry.path());
    }
  };
  // A conversion of the log through `files`; its exit code.
  const auto convert = [&](testing::FaultyFileSystem& files, const char* answer) {
    ScriptedKeyboard keyboard(answer);
    Platform platform{console_, keyboard, clock_, files, interrupts_, diagnostics_};
    return RunConversion("scan.log", platform,
                         GetParam() ? IndexEngine::kLiteral : IndexEngine::kHashed);
  };
  // The call that moves the log aside, found by a whole run.
  long rename_call = 0;
  testing::WriteFile(dir_ / "SCAN.LOG", log);
  {
    testing::FaultyFileSystem files(files_);
    files.BeforeEachCall([&](Op op, long call) {
      if (op == Op::kRename && rename_call == 0) rename_call = call;
    });
    ASSERT_EQ(convert(files, "y"), 0);
  }
  ASSERT_NE(rename_call, 0);
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "killed in the pass" : "killed just before it moved the log aside");
    // Killed at that rename, or after the pass's first close, of the log once
    // read (every output made and written down by then).
    const auto kill = [&] {
      clear();
      testing::WriteFile(dir_ / "SCAN.LOG", log);
      testing::FaultyFileSystem files(files_);
      int closes = 0;
      if (moved) {
        files.BeforeEachCall([&](Op op, long call) {
          if (op == Op::kClose && ++closes == 1) files.VanishAtCall(call + 1);
        });
      } else {
        files.VanishAtCall(rename_call);
      }
      EXPECT_THROW(convert(files, "y"), testing::FaultyFileSystem::Vanished);
    };
    // The record's deletion is the last deletion of the run after the kill.
    kill();
    long deletions = 0;
    {
      testing::FaultyFileSystem files(files_);
      ASSERT_EQ(convert(files, "n"), 0);
      deletions = files.Calls(Op::kRemove);
    }
    const std::string done =
        moved ? "a run of SCAN.LOG was killed before it finished; its outputs are deleted and "
                "SCAN.LOG is back under its own name, but "
              : "SCAN-RUN was left by a run that had not moved SCAN.LOG aside; ";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      kill();
      const std::map<std::string, std::string> killed = testing::Snapshot(dir_.path());
      ASSERT_EQ(killed.count("SCAN-RUN"), 1u);
      ASSERT_EQ(killed.count("SCAN.OLD"), moved ? 1u : 0u);
      if (c.host_error == 0) {
        fs::permissions(dir_ / "SCAN-RUN", fs::perms::owner_write, fs::perm_options::remove);
      }
      diagnostics_.lines.clear();
      {
        testing::FaultyFileSystem files(files_);
        if (c.host_error != 0) files.FailCall(Op::kRemove, deletions, c.host_error);
        EXPECT_EQ(convert(files, "n"), 2);
      }
      EXPECT_EQ(diagnostics_.lines, std::vector<std::string>{done + c.said});
      EXPECT_EQ(testing::Snapshot(dir_.path()),
                (std::map<std::string, std::string>{{"SCAN-RUN", killed.at("SCAN-RUN")},
                                                    {"SCAN.LOG", log}}));
      // What stopped it gone, as said.
      fs::permissions(dir_ / "SCAN-RUN", fs::perms::owner_write, fs::perm_options::add);
      diagnostics_.lines.clear();
      EXPECT_EQ(Run("scan.log", "n"), 0);
      EXPECT_EQ(diagnostics_.lines.size(), 1u);
      EXPECT_EQ(testing::Snapshot(dir_.path()),
                (std::map<std::string, std::string>{{"SCAN.LOG", log}}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, WholeRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Literal" : "Hashed"; });

}  // namespace
}  // namespace dupsweep
