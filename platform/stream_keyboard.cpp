// A pipe or a file as the keyboard: lines of bytes, a byte-order mark dropped or decoded.
#include "platform/stream_keyboard.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dupsweep {
namespace {

using Status = ByteSource::Status;

Key Simple(Key::Kind kind) {
  return Key{kind, 0};
}

// The bytes of a stream without the byte-order mark it may start with: a
// UTF-8 one is dropped; after a UTF-16 one (as some shells write text
// files) each unit of two bytes is a character, handed on as UTF-8. Any
// other start is text, kept as it came.
class WithoutByteOrderMark final : public ByteSource {
 public:
  explicit WithoutByteOrderMark(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

  Status Next(char* c) override {
    while (ready_.empty()) {
      if (const Status status = Fill(); status != Status::kByte) return status;
    }
    *c = ready_.front();
    ready_.erase(0, 1);
    return Status::kByte;
  }

 private:
  enum class Mode { kStart, kBytes, kUtf16Little, kUtf16Big };

  // Reads on until there is something for `ready_`, the mark has been told,
  // or the input ends or is interrupted (then `read_` keeps what came).
  Status Fill() {
    char c;
    const Status status = source_->Next(&c);
    if (status == Status::kInterrupted) return status;
    if (status == Status::kEnd) {
      if (mode_ == Mode::kStart) ready_ += read_;  // a start cut short is text
      read_.clear();
      return ready_.empty() ? Status::kEnd : Status::kByte;
    }
    read_ += c;
    switch (mode_) {
      case Mode::kBytes:
        ready_ += read_;
        read_.clear();
        break;
      case Mode::kStart:
        Start();
        break;
      default:
        if (read_.size() == 2) Unit();
    }
    return Status::kByte;
  }

  void Start() {
    struct Mark {
      std::string_view bytes;
      Mode mode;
    };
    static constexpr Mark kMarks[] = {{"\xEF\xBB\xBF", Mode::kBytes},
                                      {"\xFF\xFE", Mode::kUtf16Little},
                                      {"\xFE\xFF", Mode::kUtf16Big}};
    bool may_be_one = false;
    for (const Mark& mark : kMarks) {
      if (read_ == mark.bytes) {
        read_.clear();
        mode_ = mark.mode;
        return;
      }
      may_be_one = may_be_one || mark.bytes.starts_with(read_);
    }
    if (may_be_one) return;
    ready_ += read_;
    read_.clear();
    mode_ = Mode::kBytes;
  }

  // One UTF-16 unit is in `read_`.
  void Unit() {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(read_[i]); };
    const std::uint32_t unit =
        mode_ == Mode::kUtf16Little ? byte(0) | byte(1) << 8 : byte(0) << 8 | byte(1);
    read_.clear();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
      return;
    }
    std::uint32_t code = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_ == 0) return;  // half a character: nothing to hand on
      code = 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00);
    }
    high_ = 0;
    AppendUtf8(code);
  }

  void AppendUtf8(std::uint32_t code) {
    const auto put = [&](std::uint32_t b) { ready_ += static_cast<char>(b); };
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xC0 | code >> 6);
      put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      put(0xE0 | code >> 12);
      put(0x80 | (code >> 6 & 0x3F));
      put(0x80 | (code & 0x3F));
    } else {
      put(0xF0 | code >> 18);
      put(0x80 | (code >> 12 & 0x3F));
      put(0x80 | (code >> 6 & 0x3F));
      put(0x80 | (code & 0x3F));
    }
  }

  std::unique_ptr<ByteSource> source_;
  Mode mode_ = Mode::kStart;
  std::string read_;   // bytes read but not yet told apart
  std::string ready_;  // bytes to hand on
  std::uint32_t high_ = 0;
};

class StreamKeyboard final : public Keyboard {
 public:
  explicit StreamKeyboard(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

  Key ReadKey() override {
    char c;
    switch (Next(&c)) {
      case Status::kInterrupted:
        return Simple(Key::Kind::kInterrupted);
      case Status::kByte:
        break;
      default:
        return Simple(Key::Kind::kEnter);
    }
    if (c == '\n') return Simple(Key::Kind::kEnter);
    if (c == '\r') {
      char next;
      switch (Next(&next)) {
        case Status::kInterrupted:
          Hold(c);  // looked at again on the next call
          return Simple(Key::Kind::kInterrupted);
        case Status::kByte:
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
  Status Next(char* c) {
    if (!held_) return source_->Next(c);
    held_ = false;
    *c = held_byte_;
    return Status::kByte;
  }
  void Hold(char c) {
    held_ = true;
    held_byte_ = c;
  }

  std::unique_ptr<ByteSource> source_;
  bool held_ = false;
  char held_byte_ = 0;
};

}  // namespace

std::unique_ptr<Keyboard> MakeStreamKeyboard(std::unique_ptr<ByteSource> source) {
  return std::make_unique<StreamKeyboard>(
      std::make_unique<WithoutByteOrderMark>(std::move(source)));
}

}  // namespace dupsweep
