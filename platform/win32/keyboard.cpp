// Standard input on Windows: a console's key events decoded, or a stream's lines.
#include "platform/win32/keyboard.h"

#include <windows.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "platform/stream_keyboard.h"
#include "platform/win32/console_mode.h"
#include "platform/win32/interrupts.h"
#include "platform/win32/text.h"

namespace dupsweep {
namespace {

bool StopRequested() {
  return WaitForSingleObject(win32::StopEvent(), 0) == WAIT_OBJECT_0;
}

// The console in single-key mode: key events, decoded as the line editor
// needs them. A character arrives as the bytes of its UTF-8 form.
class ConsoleKeyboard final : public Keyboard {
 public:
  explicit ConsoleKeyboard(HANDLE input) : input_(input) {}

  void BeginLine() override {
    // Ctrl-C stays a stop event; the keys come one by one, unechoed, and
    // the arrow keys as keys rather than sequences.
    win32::ChangeConsoleMode(win32::ConsoleSide::kInput, input_, ENABLE_PROCESSED_INPUT,
                             ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  }
  void EndLine() override { win32::RestoreConsoleMode(win32::ConsoleSide::kInput); }
  bool IsTerminal() const override { return true; }

  Key ReadKey() override {
    while (keys_.empty()) {
      const HANDLE waits[] = {win32::StopEvent(), input_};
      const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (woken == WAIT_OBJECT_0) return Key{Key::Kind::kInterrupted, 0};
      if (woken != WAIT_OBJECT_0 + 1) return Key{Key::Kind::kEnter, 0};
      INPUT_RECORD record;
      DWORD count = 0;
      if (!ReadConsoleInputW(input_, &record, 1, &count)) return Key{Key::Kind::kEnter, 0};
      if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
        Decode(record.Event.KeyEvent);
      }
    }
    const Key key = keys_.front();
    keys_.pop_front();
    return key;
  }

 private:
  void Decode(const KEY_EVENT_RECORD& event) {
    for (WORD n = 0; n < (event.wRepeatCount == 0 ? 1 : event.wRepeatCount); ++n) {
      switch (event.wVirtualKeyCode) {
        case VK_RETURN:
          keys_.push_back(Key{Key::Kind::kEnter, 0});
          continue;
        case VK_BACK:
        case VK_LEFT:
          keys_.push_back(Key{Key::Kind::kErase, 0});
          continue;
        case VK_ESCAPE:
          keys_.push_back(Key{Key::Kind::kClear, 0});
          continue;
        default:
          // Ctrl-Z, the console's end of input, and Ctrl-D, a terminal's.
          if (event.uChar.UnicodeChar == 0x1A || event.uChar.UnicodeChar == 0x04) {
            keys_.push_back(Key{Key::Kind::kEndOfInput, 0});
            continue;
          }
          Type(event.uChar.UnicodeChar);
      }
    }
  }

  // A character outside the basic plane comes as two surrogate halves.
  void Type(wchar_t unit) {
    if (unit == 0) return;  // a key without a character: Shift, an arrow, F1
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
      return;
    }
    std::wstring character;
    if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate_ != 0) character += high_surrogate_;
    high_surrogate_ = 0;
    character += unit;
    for (const char byte : win32::Narrow(character)) keys_.push_back(Key{Key::Kind::kChar, byte});
  }

  HANDLE input_;
  std::deque<Key> keys_;
  wchar_t high_surrogate_ = 0;
};

// A pipe, a file or a device, a byte at a time, so that nothing after the
// answer is taken from the input. Not every pipe can be asked whether a byte
// is waiting, so a reader thread waits for each byte, and the program waits
// for the reader or a stop event, whichever comes first. A read that a stop
// event cut short is left to finish: the program is ending.
class HandleSource final : public ByteSource {
 public:
  explicit HandleSource(HANDLE input) : reader_(std::make_shared<Reader>(input)) {
    std::thread([reader = reader_] { reader->Serve(); }).detach();
  }

  Status Next(char* c) override {
    if (ended_) return Status::kEnd;  // the end stays the end
    if (StopRequested()) return Status::kInterrupted;
    if (!asked_) {
      SetEvent(reader_->asked.get());
      asked_ = true;
    }
    const HANDLE waits[] = {win32::StopEvent(), reader_->answered.get()};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
      return Status::kInterrupted;
    }
    asked_ = false;
    if (!reader_->got_byte) {
      ended_ = true;
      return Status::kEnd;
    }
    *c = reader_->byte;
    return Status::kByte;
  }

 private:
  struct Event {
    Event() : handle(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle); }
    HANDLE get() const { return handle; }
    HANDLE handle;
  };
  struct Reader {
    explicit Reader(HANDLE h) : input(h) {}
    void Serve() {
      while (WaitForSingleObject(asked.get(), INFINITE) == WAIT_OBJECT_0) {
        DWORD got = 0;
        got_byte = ReadFile(input, &byte, 1, &got, nullptr) && got == 1;
        SetEvent(answered.get());
        if (!got_byte) return;  // nothing follows the end
      }
    }
    HANDLE input;
    Event asked, answered;
    bool got_byte = false;  // written before `answered` is set, read after
    char byte = 0;
  };

  std::shared_ptr<Reader> reader_;
  bool asked_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Keyboard> MakeWin32Keyboard() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
    return std::make_unique<ConsoleKeyboard>(input);
  }
  return MakeStreamKeyboard(std::make_unique<HandleSource>(input));
}

}  // namespace dupsweep
