#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/keyboard.h"
#include "platform/terminal_mode.h"

namespace dupsweep {
namespace {

constexpr char kEsc = 0x1B;
// How long an Esc waits for the rest of a key sequence before it counts as
// the Esc key itself.
constexpr int kEscapeWaitMs = 50;

enum class ReadStatus { kByte, kEnd, kInterrupted, kTimeout };

ReadStatus ReadByte(int fd, char* c, int timeout_ms = -1) {
  if (timeout_ms >= 0) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready == 0) return ReadStatus::kTimeout;
    if (ready < 0) return errno == EINTR ? ReadStatus::kInterrupted : ReadStatus::kEnd;
  }
  const ssize_t n = read(fd, c, 1);
  if (n == 1) return ReadStatus::kByte;
  if (n < 0 && errno == EINTR) return ReadStatus::kInterrupted;
  return ReadStatus::kEnd;
}

Key Simple(Key::Kind kind) {
  return Key{kind, 0};
}

// A terminal in raw mode: the editing keys arrive as bytes and sequences.
class TerminalKeyboard final : public Keyboard {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}

  void BeginLine() override { EnterRawMode(fd_); }
  void EndLine() override { RestoreTerminal(); }

  Key ReadKey() override {
    while (true) {
      char c;
      switch (ReadByte(fd_, &c)) {
        case ReadStatus::kInterrupted:
          return Simple(TakeRedraw() ? Key::Kind::kRedraw : Key::Kind::kInterrupted);
        case ReadStatus::kEnd:
          return Simple(Key::Kind::kEnter);
        default:
          break;
      }
      if (c == '\r' || c == '\n') return Simple(Key::Kind::kEnter);
      if (c == 0x7F || c == 0x08) return Simple(Key::Kind::kErase);
      if (c == kEsc) {
        if (const auto key = ReadSequence()) return *key;
        continue;  // a sequence of a key the editor does not use
      }
      return Key{Key::Kind::kChar, c};
    }
  }

 private:
  // After an Esc: a lone Esc clears the line; ESC [ D and ESC O D are the
  // Left arrow; any other sequence is read to its end and dropped.
  std::optional<Key> ReadSequence() {
    char c;
    switch (ReadByte(fd_, &c, kEscapeWaitMs)) {
      case ReadStatus::kTimeout:
      case ReadStatus::kEnd:
        return Simple(Key::Kind::kClear);
      case ReadStatus::kInterrupted:
        return Simple(Key::Kind::kInterrupted);
      default:
        break;
    }
    if (c != '[' && c != 'O') return std::nullopt;
    // Parameter bytes, then one final byte from 40h to 7Eh.
    while (true) {
      const ReadStatus status = ReadByte(fd_, &c, kEscapeWaitMs);
      if (status == ReadStatus::kInterrupted) return Simple(Key::Kind::kInterrupted);
      if (status != ReadStatus::kByte) return std::nullopt;
      if (c >= 0x40 && c <= 0x7E) break;
    }
    if (c == 'D') return Simple(Key::Kind::kErase);
    return std::nullopt;
  }

  int fd_;
};

// A pipe or a file: every byte is text; LF ends the line, and so does a CR
// right before it (dropped with it) and the end of the input. Any other CR is
// text.
class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd) {}

  Key ReadKey() override {
    char c;
    switch (Next(&c)) {
      case ReadStatus::kInterrupted:
        return Simple(Key::Kind::kInterrupted);
      case ReadStatus::kByte:
        break;
      default:
        return Simple(Key::Kind::kEnter);
    }
    if (c == '\n') return Simple(Key::Kind::kEnter);
    if (c == '\r') {
      char next;
      switch (Next(&next)) {
        case ReadStatus::kInterrupted:
          Hold(c);  // looked at again on the next call
          return Simple(Key::Kind::kInterrupted);
        case ReadStatus::kByte:
          if (next == '\n') return Simple(Key::Kind::kEnter);
          Hold(next);  // may itself be the CR of a CR LF
          break;
        default:
          break;
      }
    }
    return Key{Key::Kind::kChar, c};
  }

 private:
  ReadStatus Next(char* c) {
    if (!held_) return ReadByte(fd_, c);
    held_ = false;
    *c = held_byte_;
    return ReadStatus::kByte;
  }
  void Hold(char c) {
    held_ = true;
    held_byte_ = c;
  }

  int fd_;
  bool held_ = false;
  char held_byte_ = 0;
};

}  // namespace

std::unique_ptr<Keyboard> MakePosixKeyboard(int fd) {
  if (isatty(fd) == 1) return std::make_unique<TerminalKeyboard>(fd);
  return std::make_unique<StreamKeyboard>(fd);
}

}  // namespace dupsweep
