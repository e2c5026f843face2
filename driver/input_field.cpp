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

std::string ReadTypedLine(Platform& platform) {
  Console& console = platform.console;
  std::string line;
  console.Flush();
  platform.keyboard.BeginLine();
  while (true) {
    // A signal that came before the wait would not cut the wait short.
    if (const int signal = platform.interrupts.Pending()) {
      platform.keyboard.EndLine();
      throw Interrupted{signal};
    }
    const Key key = platform.keyboard.ReadKey();
    if (key.kind == Key::Kind::kEnter) break;
    if (key.kind == Key::Kind::kInterrupted) continue;  // looked at above
    if (key.kind == Key::Kind::kChar) {
      if (line.size() >= kMaxInputLength) continue;
      line += key.ch;
      console.Write(std::string_view(&line.back(), 1));
    } else {
      const bool all = key.kind == Key::Kind::kClear;
      while (!line.empty()) {
        DropLastCharacter(line);
        console.EraseLeft();
        if (!all) break;
      }
    }
    console.Flush();
  }
  platform.keyboard.EndLine();
  console.LineEnd();
  console.Flush();
  return line;
}

std::string InputField(Platform& platform, std::string_view prompt) {
  platform.console.Write(prompt);
  platform.console.Write("? ");
  return FirstField(ReadTypedLine(platform));
}

}  // namespace dupsweep
