// The line editor of the prompt: typed keys, echo, stops, and the answer's first field.
#include "screen/input_field.h"

#include "platform/interrupts.h"
#include "rules/utf8.h"

namespace dupsweep {
namespace {

// Removes the last UTF-8 character of the line.
void DropLastCharacter(std::string& line) {
  line.resize(utf8::WithoutLastChar(line));
}

// The console, and the terminal the user types at when the console is not
// it: the prompt and the echo go to both.
template <typename Show>
void OnScreens(Console& console, Show show) {
  show(console);
  if (Console* echo = console.PromptEcho()) show(*echo);
}

}  // namespace

std::string FirstField(std::string_view line) {
  const auto start = line.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  std::string_view rest = line.substr(start);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find(',')));
}

std::string ReadTypedLine(Platform& platform, std::string_view shown) {
  Console& console = platform.console;
  std::string line;
  // The bytes of a character still being typed. A character is taken and
  // echoed whole once its last byte is in, so the cap counts characters and
  // the echo never holds part of one.
  std::string typing;
  const auto take_typed = [&] {
    if (typing.empty()) return;
    if (static_cast<std::size_t>(utf8::CharCount(line)) < kMaxInputLength) {
      line += typing;
      OnScreens(console, [&](Console& screen) { screen.Write(typing); });
    }
    typing.clear();
  };
  const auto flush = [&] { OnScreens(console, [](Console& screen) { screen.Flush(); }); };
  flush();
  platform.keyboard.BeginLine();
  while (true) {
    // A signal that came before the wait would not cut the wait short.
    if (const int signal = platform.interrupts.Pending()) {
      platform.keyboard.EndLine();
      // The console's line is ended by whoever stops the run; the user's
      // terminal gets its line ended here.
      if (Console* echo = console.PromptEcho()) {
        echo->LineEnd();
        echo->Flush();
      }
      throw Interrupted{signal};
    }
    const Key key = platform.keyboard.ReadKey();
    if (key.kind == Key::Kind::kInterrupted) continue;  // looked at above
    if (key.kind == Key::Kind::kRedraw) {
      // Back from a stop: the shell has written on the screen meanwhile.
      OnScreens(console, [&](Console& screen) {
        screen.ToColumnOne();
        screen.Write(shown);
        screen.Write(line);
      });
      flush();
      continue;
    }
    if (key.kind == Key::Kind::kEndOfInput) {
      // The end of the input before any answer: the line ends empty, as on
      // a pipe that ends. With text typed the key does nothing.
      if (line.empty() && typing.empty()) break;
      continue;
    }
    if (key.kind == Key::Kind::kChar && !typing.empty() && utf8::IsContinuation(key.ch) &&
        typing.size() < utf8::AnnouncedLength(typing.front())) {
      typing += key.ch;
    } else {
      // Anything else completes the character in hand, as far as it got.
      take_typed();
      if (key.kind == Key::Kind::kEnter) break;
      if (key.kind == Key::Kind::kChar) {
        typing = key.ch;
      } else {
        const bool all = key.kind == Key::Kind::kClear;
        while (!line.empty()) {
          DropLastCharacter(line);
          OnScreens(console, [](Console& screen) { screen.EraseLeft(); });
          if (!all) break;
        }
      }
    }
    if (!typing.empty() && typing.size() == utf8::AnnouncedLength(typing.front())) take_typed();
    flush();
  }
  platform.keyboard.EndLine();
  OnScreens(console, [](Console& screen) { screen.LineEnd(); });
  flush();
  // A signal that came with the end of the line, as when Ctrl-C ends the
  // program that pipes the answer in, is not taken for an answer.
  StopIfInterrupted(platform.interrupts);
  return line;
}

std::string InputField(Platform& platform, std::string_view prompt) {
  const std::string shown = std::string(prompt) + "? ";
  OnScreens(platform.console, [&](Console& screen) { screen.Write(shown); });
  return FirstField(ReadTypedLine(platform, shown));
}

}  // namespace dupsweep
