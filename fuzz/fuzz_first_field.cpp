// The answer at the prompt: a line typed with the editing keys, then its
// first field. The line editor and the field rule are worked out here from
// their description and compared with the program's, for any keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.h"
#include "fuzz_check.h"
#include "platform/posix/file_system.h"
#include "screen/input_field.h"

namespace {

using dupsweep::Key;

// Leading blanks, tabs and line feeds skipped; a quoted field to the next
// quote (or the end); else to the first comma (or the end).
std::string ExpectedField(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
  std::string field;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) field += line[i];
  } else {
    for (; i < line.size() && line[i] != ','; ++i) field += line[i];
  }
  return field;
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes a character that starts with this byte has at most.
std::size_t Announced(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC0 && b <= 0xDF ? 2 : 1;
}

// The characters of a text: a lead byte and the continuation bytes it
// announces, as far as they follow; any other byte is a character of its own.
std::vector<std::string> Characters(std::string_view text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    while (n < Announced(text[i]) && i + n < text.size() && IsContinuation(text[i + n])) ++n;
    chars.emplace_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

// The typed line: a character is taken once its last byte is typed (or the
// next key shows it cut short) while the line holds fewer than 255
// characters; Backspace removes the last character, Esc all of them.
std::string ExpectedLine(const dupsweep::testing::ScriptedKeyboard& keys) {
  std::string line, typing;
  const auto done = [&] {
    if (!typing.empty() && Characters(line).size() < 255) line += typing;
    typing.clear();
  };
  for (const Key& key : keys.keys) {
    if (key.kind == Key::Kind::kChar && !typing.empty() && IsContinuation(key.ch) &&
        typing.size() < Announced(typing[0])) {
      typing += key.ch;
    } else {
      done();
      if (key.kind == Key::Kind::kEnter) break;
      if (key.kind == Key::Kind::kChar) typing = key.ch;
      if (key.kind == Key::Kind::kClear) line.clear();
      if (key.kind == Key::Kind::kErase && !line.empty()) {
        line.resize(line.size() - Characters(line).back().size());
      }
    }
    if (!typing.empty() && typing.size() == Announced(typing[0])) done();
  }
  done();
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dupsweep::fuzz::Shown;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(dupsweep::FirstField(bytes) == ExpectedField(bytes), Shown(bytes));

  // The same bytes as keys: 08h erases, 1Bh clears, 0Dh is Enter.
  dupsweep::testing::ScriptedKeyboard keyboard;
  keyboard.Play(bytes, '\x08');
  const std::string expected = ExpectedField(ExpectedLine(keyboard));
  dupsweep::testing::FakeConsole console;
  dupsweep::testing::FakeClock clock;
  dupsweep::testing::FakeInterrupts interrupts;
  dupsweep::PosixFileSystem files;  // not touched
  dupsweep::testing::FakeDiagnostics diagnostics;
  dupsweep::Platform platform{console, keyboard, clock, files, interrupts, diagnostics};
  const std::string field = dupsweep::InputField(platform, "Do you want to proceed (y/N)");
  FUZZ_CHECK(field == expected, Shown(bytes) + " gave " + Shown(field));
  FUZZ_CHECK(console.Column() == 0, "the line is ended after Enter");
  return 0;
}
