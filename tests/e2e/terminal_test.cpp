// The program on a terminal: the line editor of the prompt, the progress line
// as the screen finally shows it, signals at the prompt, and the terminal's
// mode afterwards.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

#include "e2e_fixture.h"
#include "log_builder.h"
#include "pty_session.h"

namespace dupsweep::e2e {
namespace {

using dupsweep::testing::LogOfKeys;

constexpr int kColumns = 80;
const std::string kPromptRow = "Do you want to proceed (y/N)?";

// One keystroke (or a key's whole sequence) and what the screen must show
// before the next key is typed, if anything.
struct Key {
  std::string bytes;
  std::string then_shown{};
};

// An Esc with nothing after it: once the editor has waited long enough to
// tell it from the start of a sequence, it erases the line.
const Key kLoneEsc{"\x1B", "\b \b"};

void ExpectModeRestored(const PtySession::Result& result) {
  EXPECT_NE(result.mode_after.c_lflag & ICANON, 0u);
  EXPECT_NE(result.mode_after.c_lflag & ECHO, 0u);
  EXPECT_EQ(result.mode_after.c_lflag, result.mode_before.c_lflag);
  EXPECT_EQ(result.mode_after.c_iflag, result.mode_before.c_iflag);
  EXPECT_EQ(result.mode_after.c_oflag, result.mode_before.c_oflag);
  EXPECT_EQ(result.mode_after.c_cc[VMIN], result.mode_before.c_cc[VMIN]);
  EXPECT_EQ(result.mode_after.c_cc[VTIME], result.mode_before.c_cc[VTIME]);
}

class TerminalTest : public E2eTest {
 protected:
  // Starts the program on `log` and waits until its editor takes keys.
  std::unique_ptr<PtySession> StartAtPrompt(const std::string& log,
                                            std::vector<std::string> options = {}) {
    Put("SCAN.LOG", log);
    options.push_back("SCAN.LOG");
    auto session = std::make_unique<PtySession>(options, Dir(), 24, kColumns);
    EXPECT_TRUE(session->WaitForOutput(kPromptRow + " ")) << session->bytes();
    EXPECT_TRUE(session->WaitForRawMode());
    return session;
  }

  void ExpectConverted(const std::string& log) const {
    const Conversion want = Convert(log);
    EXPECT_EQ(Names(Snap()),
              (std::vector<std::string>{"SCAN.DUP", "SCAN.LOG", "SCAN.OLD", "SCAN.TRE"}));
    EXPECT_EQ(Get("SCAN.LOG"), want.new_log);
    EXPECT_EQ(Get("SCAN.DUP"), want.dups);
    EXPECT_EQ(Get("SCAN.TRE"), want.tree);
    EXPECT_EQ(Get("SCAN.OLD"), log);
  }

  // The prompt's row shows the answer `echo`. An accepted answer converts
  // `log`; any other leaves nothing after the answer's line and the disk as
  // it was `before`.
  void ExpectAnswered(const Screen& screen, const std::string& echo, bool accepted,
                      const std::string& log, const Snapshot& before) const {
    const auto row = screen.FindRow(kPromptRow);
    ASSERT_TRUE(row.has_value()) << "no prompt on the screen";
    EXPECT_EQ(screen.Row(*row), kPromptRow + (echo.empty() ? "" : " " + echo));
    if (accepted) {
      EXPECT_EQ(screen.Row(*row + 2), "New LOG file: SCAN.LOG");
      ExpectConverted(log);
    } else {
      EXPECT_EQ(screen.rows().size(), *row + 2) << "nothing after the answer's line";
      EXPECT_EQ(Snap(), before);
    }
  }

  // Waits for the end of the run, checks its exit code and the terminal's
  // mode, and gives the screen it left.
  static Screen Finished(PtySession& session, int exit_code) {
    const PtySession::Result result = session.Finish();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, exit_code);
    ExpectModeRestored(result);
    Screen screen(kColumns);
    screen.Feed(result.bytes);
    return screen;
  }

  // The same for a run that converts `log`, with its files checked.
  Screen FinishConversion(PtySession& session, const std::string& log) const {
    Screen screen = Finished(session, 0);
    ExpectConverted(log);
    return screen;
  }
};

TEST_F(TerminalTest, LineEditorKeys) {
  struct Case {
    std::string label;
    std::vector<Key> keys;
    std::string echo;  // what the prompt's row shows at the end
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Backspace", {{"x"}, {"\x7F"}, {"y"}}, "y", true},
      {"Ctrl-H", {{"x"}, {"\x08"}, {"y"}}, "y", true},
      {"Left arrow", {{"n"}, {"\x1B[D"}, {"y"}}, "y", true},
      {"Left arrow, application mode", {{"n"}, {"\x1BOD"}, {"y"}}, "y", true},
      {"lone Esc", {{"abc"}, kLoneEsc, {"y"}}, "y", true},
      {"Backspace on an empty line", {{"\x7F"}, {"\x1B[D"}, {"y"}}, "y", true},
      {"two of three erased", {{"yes"}, {"\x7F"}, {"\x7F"}}, "y", true},
      {"erased to nothing", {{"y"}, {"\x7F"}}, "", false},
      {"Esc, then n", {{"y"}, kLoneEsc, {"n"}}, "n", false},
      {"typed no", {{"no"}}, "no", false},
  };
  const std::string log = LogOfKeys({1, 2, 1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    const auto session = StartAtPrompt(log);
    const Snapshot before = Snap();
    for (const Key& key : c.keys) {
      const std::size_t shown = session->bytes().size();
      session->Type(key.bytes);
      if (!key.then_shown.empty()) {
        ASSERT_TRUE(session->WaitForOutput(key.then_shown, shown)) << session->bytes();
      }
    }
    session->Type("\r");
    const Screen screen = Finished(*session, 0);
    ExpectAnswered(screen, c.echo, c.accepted, log, before);
  }
}

TEST_F(TerminalTest, ProgressLineShowsTheLastRecord) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 4000; ++i) keys.push_back((i * 7919u) % 2500u);
  const std::string log = LogOfKeys(keys);
  const auto session = StartAtPrompt(log);
  session->Type("y\r");
  const Screen screen = FinishConversion(*session, log);
  const auto row = screen.FindRow("Working on line:");
  ASSERT_TRUE(row.has_value());
  const Conversion want = Convert(log);
  EXPECT_EQ(screen.rows()[*row], "Working on line:  4000 ");
  EXPECT_EQ(screen.Row(*row - 2), "    DUP file: SCAN.DUP");
  EXPECT_EQ(screen.Row(*row - 1), "");
  EXPECT_EQ(screen.Row(*row + 1), "");
  EXPECT_EQ(screen.rows()[*row + 2], "Dupe(s) found: " + Num(want.dupes));
  EXPECT_EQ(screen.Row(*row + 3), "Worst case: " + Num(want.worst) + " disk accesses.");
  EXPECT_TRUE(std::regex_match(screen.Row(*row + 4), std::regex(kTimesPattern)));
  EXPECT_EQ(screen.Row(*row + 5), "Done!");
  EXPECT_EQ(screen.rows().size(), *row + 7);
}

// A budget too small for the index in memory has the log read twice: the
// progress line counts through both readings, its number only growing (so
// that each text covers the one before it), and the screen ends as it does
// for a run in memory.
TEST_F(TerminalTest, ProgressLineOfARunInSlicesOnlyGrowsAndEndsOnTheLastRecord) {
  std::vector<std::uint32_t> keys;
  for (std::uint32_t i = 0; i < 100000; ++i) keys.push_back((i * 7919u) % 90000u);
  const std::string log = LogOfKeys(keys);
  const auto session = StartAtPrompt(log, {"--memory", "1M"});
  session->Type("y\r");
  const Screen screen = FinishConversion(*session, log);
  const auto row = screen.FindRow("Working on line:");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(screen.rows()[*row], "Working on line:  100000 ");
  EXPECT_EQ(screen.rows()[*row + 2], "Dupe(s) found:  10000 ");
  std::vector<unsigned long> painted;
  const std::string text = "Working on line:  ";
  const std::string& bytes = session->bytes();
  for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
    painted.push_back(std::stoul(bytes.substr(at + text.size())));
  }
  ASSERT_FALSE(painted.empty());
  EXPECT_TRUE(std::is_sorted(painted.begin(), painted.end())) << ::testing::PrintToString(painted);
  EXPECT_EQ(painted.back(), 100000u);
}

// Keys typed before the prompt appears are kept, as a keyboard buffer keeps
// them, and answer it.
TEST_F(TerminalTest, KeysTypedAheadAnswerThePrompt) {
  const std::string log = LogOfKeys({1, 2, 1});
  Put("SCAN.LOG", log);
  PtySession session({"SCAN.LOG"}, Dir(), 24, kColumns, "Y\r");
  const PtySession::Result result = session.Finish();
  ASSERT_FALSE(result.timed_out) << "the typed-ahead answer was lost";
  EXPECT_EQ(result.exit_code, 0);
  ExpectModeRestored(result);
  EXPECT_NE(result.bytes.find(kPromptRow + " Y\r\n"), std::string::npos) << result.bytes;
  ExpectConverted(log);
}

// Keys typed ahead reach the editor all at once, with no time between them:
// only ESC [ and ESC O start a key's sequence, and any other byte after an
// Esc is a key of its own, typed after the Esc. The same holds for keys that
// are typed faster than the editor reads them.
TEST_F(TerminalTest, AnEscTypedAheadClearsTheLineAndTheNextKeyIsKept) {
  struct Case {
    std::string label;
    std::string keys;  // then Enter
    std::string echo;  // what the prompt's row shows at the end
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"y, Esc, n", "y\x1Bn", "n", false},
      {"n, Esc, y", "n\x1By", "y", true},
      {"two Escs, then y", "no\x1B\x1By", "y", true},
      {"Esc, then a blank and y", "y\x1B y", " y", true},
      {"Left arrow among them", "n\x1B[Dy", "y", true},
      {"Left arrow, application mode", "yes\x1BOD\x1BOD", "y", true},
      {"a sequence the editor does not use", "y\x1B[A", "y", true},
  };
  const std::string log = LogOfKeys({3, 4, 3});
  for (const bool before_start : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label + (before_start ? ", before the program starts" : ", in one burst"));
      Renew();
      Put("SCAN.LOG", log);
      const Snapshot before = Snap();
      std::unique_ptr<PtySession> session;
      if (before_start) {
        session = std::make_unique<PtySession>(std::vector<std::string>{"SCAN.LOG"}, Dir(), 24,
                                               kColumns, c.keys + "\r");
      } else {
        session = StartAtPrompt(log);
        session->Type(c.keys + "\r");
      }
      const Screen screen = Finished(*session, 0);
      ExpectAnswered(screen, c.echo, c.accepted, log, before);
    }
  }
}

// Ctrl-D on an empty line is the end of the input: no answer, a refusal, as
// when a pipe ends. Once something is typed it does nothing.
TEST_F(TerminalTest, CtrlDOnAnEmptyLineEndsTheInputAndDeclines) {
  struct Case {
    std::string label;
    std::string keys;  // nothing else is typed: no Enter
    std::string echo;  // what the prompt's row shows at the end
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Ctrl-D first", "\x04", "", false},
      {"Ctrl-D once the line is erased", "n\x7F\x04", "", false},
      {"Ctrl-D right after an Esc", "no\x1B\x04", "", false},
      {"Ctrl-D after a y, then Enter", "y\x04\r", "y", true},
  };
  const std::string log = LogOfKeys({9, 9, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    const auto session = StartAtPrompt(log);
    const Snapshot before = Snap();
    session->Type(c.keys);
    const Screen screen = Finished(*session, 0);
    ExpectAnswered(screen, c.echo, c.accepted, log, before);
  }
}

// Standard output into a file, the answer typed at the terminal: the prompt
// and the typed answer reach the terminal too, on standard error, and the
// file gets the whole dialogue as always.
TEST_F(TerminalTest, WithStandardOutputElsewhereThePromptShowsOnTheTerminal) {
  const std::string log = LogOfKeys({6, 2, 6});
  const Conversion want = Convert(log);
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "answered y" : "answered n");
    Renew();
    Put("SCAN.LOG", log);
    const Snapshot before = Snap();
    const testing::TempDir elsewhere;
    const fs::path report = elsewhere / "report.txt";
    PtySession session({"SCAN.LOG"}, Dir(), 24, kColumns, "", report);
    ASSERT_TRUE(session.WaitForRawMode());
    EXPECT_TRUE(session.WaitForOutput(kPromptRow + " ")) << "nothing shown: " << session.bytes();
    session.Type("x\x7F");
    session.Type(accept ? "y\r" : "n\r");
    const Screen screen = Finished(session, 0);
    EXPECT_EQ(screen.Row(0), kPromptRow + (accept ? " y" : " n"));
    EXPECT_EQ(screen.rows().size(), 2u) << session.bytes();
    const std::string out = testing::ReadFile(report);
    std::vector<std::string> expected =
        accept ? TranscriptLines({"SCAN.LOG", "SCAN.TRE", "SCAN.DUP"}, want)
               : DialogueLines("SCAN.LOG", 3, "n");
    // The prompt's line holds the echo with its erasing, as it always has.
    const std::vector<std::string> lines = SplitLines(out);
    ASSERT_GT(lines.size(), 4u) << out;
    EXPECT_TRUE(lines[4].starts_with(kPrompt) && lines[4].ends_with(accept ? "y" : "n"))
        << lines[4];
    expected[4] = lines[4];
    ExpectLines(out, expected);
    if (accept) {
      ExpectConverted(log);
    } else {
      EXPECT_EQ(Snap(), before);
    }
  }
}

// The editor takes 255 characters, however many bytes each has, and echoes
// each one whole.
TEST_F(TerminalTest, TheCapCountsCharactersInTheLineEditor) {
  std::string typed, kept;
  for (int i = 0; i < 300; ++i) typed += "\xC3\xA4";
  kept = typed.substr(0, 255 * 2);
  const auto session = StartAtPrompt(LogOfKeys({1, 2, 1}));
  const Snapshot before = Snap();
  session->Type(typed);
  session->Type("\r");
  const PtySession::Result result = session->Finish();
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.bytes.ends_with(kPromptRow + " " + kept + "\r\n")) << result.bytes;
  EXPECT_EQ(Snap(), before);
}

// A signal while the program waits for the answer ends it with 128 + the
// signal's number, the disk untouched and the terminal as it was.
TEST_F(TerminalTest, SignalAtThePromptChangesNothing) {
  struct Case {
    std::string label;
    std::string typed;
    int signal;  // sent to the program; 0: the typed keys raise it
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"SIGINT", "", SIGINT, 130},        {"SIGINT after a y", "y", SIGINT, 130},
      {"SIGTERM", "", SIGTERM, 143},      {"SIGHUP", "", SIGHUP, 129},
      {"SIGQUIT", "", SIGQUIT, 131},      {"Ctrl-C typed", "y\x03", 0, 130},
      {"Ctrl-\\ typed", "y\x1C", 0, 131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    const auto session = StartAtPrompt(LogOfKeys({5, 5, 6}));
    const Snapshot before = Snap();
    if (!c.typed.empty()) session->Type(c.typed);
    if (c.signal != 0) session->Signal(c.signal);
    const PtySession::Result result = session->Finish();
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_code, c.exit_code);
    ExpectModeRestored(result);
    EXPECT_EQ(Snap(), before);
  }
}

// Stopped at the prompt and continued. A stop the program can catch (Ctrl-Z,
// SIGTSTP) gives the terminal its own mode back while it is stopped; after
// any stop, once continued, the program takes raw mode again and writes the
// prompt and what had been typed anew, and the editing goes on.
TEST_F(TerminalTest, StoppedAtThePromptAndContinuedTheEditingGoesOn) {
  struct Case {
    std::string label;
    std::string typed;  // the key that stops it
    int signal;         // or the signal sent
    bool mode_restored_while_stopped;
  };
  const std::vector<Case> cases = {
      {"Ctrl-Z typed", "\x1A", 0, true},
      {"SIGTSTP", "", SIGTSTP, true},
      {"SIGSTOP", "", SIGSTOP, false},
  };
  const std::string log = LogOfKeys({7, 8, 7});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Renew();
    const auto session = StartAtPrompt(log);
    session->Type("n");
    ASSERT_TRUE(session->WaitForOutput(kPromptRow + " n")) << session->bytes();
    if (!c.typed.empty()) session->Type(c.typed);
    if (c.signal != 0) session->Signal(c.signal);
    ASSERT_TRUE(session->WaitForStop()) << session->bytes();
    const termios stopped = session->ModeNow();
    EXPECT_EQ((stopped.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO),
              c.mode_restored_while_stopped);

    const std::size_t shown = session->bytes().size();
    session->Signal(SIGCONT);
    ASSERT_TRUE(session->WaitForOutput("\r" + kPromptRow + " n", shown)) << session->bytes();
    ASSERT_TRUE(session->WaitForRawMode());
    session->Type("\x7F");
    session->Type("y\r");
    const Screen screen = FinishConversion(*session, log);
    const auto row = screen.FindRow(kPromptRow);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(screen.Row(*row), kPromptRow + " y");
    EXPECT_EQ(screen.Row(*row + 2), "New LOG file: SCAN.LOG");
  }
}

// On a terminal the failure report ends without a line end; the line that
// says the log is back starts on the row below it.
TEST_F(TerminalTest, AFailureReportIsFollowedByTheLogBackLineOnARowOfItsOwn) {
  const std::string log = LogOfKeys({1, 2, 1});
  fs::create_directory(Path("SCAN.TRE"));
  const auto session = StartAtPrompt(log);
  session->Type("y\r");
  const Screen screen = Finished(*session, 2);
  const auto row = screen.FindRow("Error ");
  ASSERT_TRUE(row.has_value()) << session->bytes();
  EXPECT_EQ(screen.Row(*row), "Error 53 at pgm-ctr: 23");
  // The line is longer than the screen is wide and runs on in the next row.
  EXPECT_EQ(screen.Row(*row + 1) + screen.Row(*row + 2),
            "dupsweep: cannot delete SCAN.TRE: it is no ordinary file; SCAN.LOG is back under its "
            "own name");
  EXPECT_EQ(Names(Snap()), (std::vector<std::string>{"SCAN.LOG", "SCAN.TRE/"}));
  EXPECT_EQ(Get("SCAN.LOG"), log);
}

// A name holding terminal controls, upper-cased as every name is (ESC [31m
// becomes ESC [31M, which deletes lines): the screen shows each control as
// "?", and standard error, the same terminal here, shows it escaped.
TEST_F(TerminalTest, ControlsInTheLogsNameNeverReachTheTerminal) {
  const std::string name = "\x1B[31mscan\x07.log";
  const std::string log = LogOfKeys({1, 2, 1});
  Put(name, log);
  fs::create_directory(Path("\x1B[31MSCAN\x07.TRE"));  // the run fails, and says so
  PtySession session({name}, Dir(), 24, kColumns);
  ASSERT_TRUE(session.WaitForOutput(kPromptRow + " ")) << session.bytes();
  ASSERT_TRUE(session.WaitForRawMode());
  session.Type("y\r");
  const Screen screen = Finished(session, 2);
  const std::string& bytes = session.bytes();
  EXPECT_EQ(bytes.find("\x1B[31"), std::string::npos) << "the name's ESC reached the terminal";
  EXPECT_EQ(bytes.find('\x07'), std::string::npos) << "the name's BEL reached the terminal";
  const auto survey = screen.FindRow("Old LOG file: ");
  ASSERT_TRUE(survey.has_value()) << bytes;
  EXPECT_EQ(screen.Row(*survey), SurveyLine("?[31MSCAN?.LOG", 3));
  EXPECT_NE(bytes.find("\ndupsweep: cannot delete \\x1B[31MSCAN\\x07.TRE: it is no ordinary "
                       "file; \\x1B[31mscan\\x07.log is back under its own name"),
            std::string::npos)
      << bytes;
  EXPECT_EQ(Get(name), log);
}

}  // namespace
}  // namespace dupsweep::e2e
