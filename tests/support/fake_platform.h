// Fakes of the platform services: console, keyboard, clock, interrupts, diagnostics.
#pragma once

// Test doubles for the platform services: a console that records what was
// written, a keyboard that plays keys, a clock that is set by hand and an
// interrupt source that can be made to fire, diagnostics kept as lines.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dupsweep::testing {

class FakeConsole final : public Console {
 public:
  explicit FakeConsole(int width = 80, bool terminal = false)
      : width_(width), terminal_(terminal) {}
  int Width() const override { return width_; }
  bool IsTerminal() const override { return terminal_; }
  void Flush() override { ++flushes; }

  std::string output;
  int flushes = 0;

 protected:
  void Emit(std::string_view bytes) override { output.append(bytes); }

 private:
  int width_;
  bool terminal_;
};

class ScriptedKeyboard final : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  // Every byte of the text typed, then Enter.
  explicit ScriptedKeyboard(std::string_view line) { TypeLine(line); }

  void Type(std::string_view text) {
    for (const char c : text) keys.push_back(Key{Key::Kind::kChar, c});
  }
  void Press(Key::Kind kind) { keys.push_back(Key{kind, 0}); }
  // Keys written as text: `erase` is Backspace, ESC is Esc, CR is Enter,
  // every other byte is typed.
  void Play(std::string_view keys, char erase) {
    for (const char c : keys) {
      if (c == erase) {
        Press(Key::Kind::kErase);
      } else if (c == '\x1B') {
        Press(Key::Kind::kClear);
      } else if (c == '\r') {
        Press(Key::Kind::kEnter);
      } else {
        Type(std::string_view(&c, 1));
      }
    }
  }
  void TypeLine(std::string_view text) {
    Type(text);
    Press(Key::Kind::kEnter);
  }

  void BeginLine() override { ++lines_begun; }
  void EndLine() override { ++lines_ended; }
  Key ReadKey() override {
    if (keys.empty()) return Key{Key::Kind::kEnter, 0};  // the end of the input
    const Key key = keys.front();
    keys.pop_front();
    return key;
  }

  std::deque<Key> keys;
  int lines_begun = 0;
  int lines_ended = 0;
};

class FakeClock final : public Clock {
 public:
  TimeOfDay Now() override { return now; }
  std::uint64_t Milliseconds() override { return milliseconds; }

  TimeOfDay now{10, 15, 3, 0};
  std::uint64_t milliseconds = 0;
};

// Keeps the lines said.
class FakeDiagnostics final : public Diagnostics {
 public:
  void Line(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Reports a signal once `countdown` questions have been asked (never when
// signal is 0).
class FakeInterrupts final : public Interrupts {
 public:
  int Pending() const override {
    if (signal == 0) return 0;
    if (countdown > 0) {
      --countdown;
      return 0;
    }
    return signal;
  }

  int signal = 0;
  mutable long countdown = 0;
};

// Every service but the file system faked, for driving whole runs: the
// screen is recorded, the keyboard types `answer` and Enter (without an
// answer it has no keys, as at the end of the input).
struct FakeServices {
  FakeServices() = default;
  explicit FakeServices(std::string_view answer) : keyboard(answer) {}
  Platform On(FileSystem& files) {
    return {console, keyboard, clock, files, interrupts, diagnostics};
  }

  FakeConsole console;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  FakeInterrupts interrupts;
  FakeDiagnostics diagnostics;
};

}  // namespace dupsweep::testing
