#include "driver/input_field.h"

#include "driver/interrupted.h"
#include "rules/utf8.h"

namespace dupsweep {
namespace {

// Removes the last UTF-8 character of the line.
void DropLastCharacter(std::string& line) {
  line.resize(utf8::WithoutLastChar(line));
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
      console.Write(typing);
    }
    typing.clear();
  };
  console.Flush();
  platform.keyboard.BeginLine();
  while (true) {
    // A signal that came before the wait would not cut the wait short.
    if (const int signal = platform.interrupts.Pending()) {
      platform.keyboard.EndLine();
      throw Interrupted{signal};
    }
    const Key key = platform.keyboard.ReadKey();
    if (key.kind == Key::Kind::kInterrupted) continue;  // looked at above
    if (key.kind == Key::Kind::kRedraw) {
      // Back from a stop: the shell has written on the screen meanwhile.
      console.ToColumnOne();
      console.Write(shown);
      console.Write(line);
      console.Flush();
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
          console.EraseLeft();
          if (!all) break;
        }
      }
    }
    if (!typing.empty() && typing.size() == utf8::AnnouncedLength(typing.front())) take_typed();
    console.Flush();
  }
  platform.keyboard.EndLine();
  console.LineEnd();
  console.Flush();
  return line;
}

std::string InputField(Platform& platform, std::string_view prompt) {
  const std::string shown = std::string(prompt) + "? ";
  platform.console.Write(shown);
  return FirstField(ReadTypedLine(platform, shown));
}

}  // namespace dupsweep
