// The answer at the prompt: a line typed with the editing keys, then its
// first field. The line editor and the field rule are worked out here from
// their description and compared with the program's, for any keys.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/input_field.h"
#include "fake_platform.h"
#include "fuzz_check.h"
#include "platform/posix_file_system.h"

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

// The typed line: at most 255 bytes kept, Backspace removes the last
// character (a whole UTF-8 sequence), Esc everything.
std::string ExpectedLine(const dupsweep::testing::ScriptedKeyboard& keys) {
  std::string line;
  for (const Key& key : keys.keys) {
    if (key.kind == Key::Kind::kEnter) break;
    if (key.kind == Key::Kind::kChar && line.size() < 255) line += key.ch;
    if (key.kind == Key::Kind::kClear) line.clear();
    if (key.kind == Key::Kind::kErase && !line.empty()) {
      std::size_t start = line.size();
      while (start > 0 && IsContinuation(line[start - 1])) --start;
      line.erase(start > 0 ? start - 1 : 0);
    }
  }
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
  dupsweep::Platform platform{console, keyboard, clock, files, interrupts};
  const std::string field = dupsweep::InputField(platform, "Do you want to proceed (y/N)");
  FUZZ_CHECK(field == expected, Shown(bytes) + " gave " + Shown(field));
  FUZZ_CHECK(console.Column() == 0, "the line is ended after Enter");
  return 0;
}
