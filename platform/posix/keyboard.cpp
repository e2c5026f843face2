// Standard input on POSIX: a terminal's keys decoded in raw mode, or a stream's lines.
#include "platform/posix/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/posix/terminal_mode.h"
#include "platform/stream_keyboard.h"

namespace dupsweep {
namespace {

constexpr char kEsc = 0x1B;
// Ctrl-D, a terminal's end of input.
constexpr char kEndOfTransmission = 0x04;
// How long an Esc waits for a next byte before it counts as the Esc key
// alone.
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
  bool IsTerminal() const override { return true; }

  Key ReadKey() override {
    while (true) {
      char c;
      switch (Next(&c)) {
        case ReadStatus::kInterrupted:
          return Simple(TakeRedraw() ? Key::Kind::kRedraw : Key::Kind::kInterrupted);
        case ReadStatus::kEnd:
          return Simple(Key::Kind::kEnter);
        default:
          break;
      }
      if (c == '\r' || c == '\n') return Simple(Key::Kind::kEnter);
      if (c == 0x7F || c == 0x08) return Simple(Key::Kind::kErase);
      if (c == kEndOfTransmission) return Simple(Key::Kind::kEndOfInput);
      if (c == kEsc) {
        if (const auto key = ReadSequence()) return *key;
        continue;  // a sequence of a key the editor does not use
      }
      return Key{Key::Kind::kChar, c};
    }
  }

 private:
  // The next byte: one put back after an Esc, or one from the terminal.
  ReadStatus Next(char* c) {
    if (held_) {
      *c = *held_;
      held_.reset();
      return ReadStatus::kByte;
    }
    return ReadByte(fd_, c);
  }

  // After an Esc. Only ESC [ and ESC O start a key's sequence: ESC [ D and
  // ESC O D are the Left arrow, any other sequence is read to its end and
  // dropped. Any other byte after an Esc is a key of its own, typed after
  // the Esc: keys typed ahead arrive together, so the time between them
  // cannot tell them apart. The Esc then clears the line and the byte is
  // kept for the next key. An Esc that nothing follows for a moment clears
  // the line too.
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
    if (c != '[' && c != 'O') {
      held_ = c;
      return Simple(Key::Kind::kClear);
    }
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
  std::optional<char> held_;
};

// A pipe or a file, read a byte at a time.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  Status Next(char* c) override {
    switch (ReadByte(fd_, c)) {
      case ReadStatus::kByte:
        return Status::kByte;
      case ReadStatus::kInterrupted:
        return Status::kInterrupted;
      default:
        return Status::kEnd;
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Keyboard> MakePosixKeyboard(int fd) {
  if (isatty(fd) == 1) return std::make_unique<TerminalKeyboard>(fd);
  return MakeStreamKeyboard(std::make_unique<DescriptorSource>(fd));
}

}  // namespace dupsweep
