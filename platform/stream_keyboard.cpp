#include "platform/stream_keyboard.h"

namespace dupsweep {
namespace {

using Status = ByteSource::Status;

Key Simple(Key::Kind kind) {
  return Key{kind, 0};
}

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
  return std::make_unique<StreamKeyboard>(std::move(source));
}

}  // namespace dupsweep
