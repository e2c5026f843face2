// The system's own keyboard on a pipe that holds the given bytes, then ends.
#pragma once

// The system's own keyboard on a pipe that holds the given bytes and then
// ends, as a piped answer reaches the program.

#include <memory>
#include <string>

#include "platform/keyboard.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/keyboard.h"
#else
#include <unistd.h>

#include "platform/posix/keyboard.h"
#endif

namespace dupsweep::testing {

class PipedKeyboard {
 public:
  explicit PipedKeyboard(const std::string& input) {
#ifdef _WIN32
    HANDLE write = nullptr;
    if (!CreatePipe(&read_, &write, nullptr, 0)) return;
    DWORD put = 0;
    written_ = input.empty() ||
               (WriteFile(write, input.data(), static_cast<DWORD>(input.size()), &put, nullptr) &&
                put == input.size());
    CloseHandle(write);
    SetStdHandle(STD_INPUT_HANDLE, read_);  // where the keyboard reads
    keyboard_ = MakeWin32Keyboard();
#else
    int fds[2];
    if (pipe(fds) != 0) return;
    written_ = write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fds[1]);
    read_ = fds[0];
    keyboard_ = MakePosixKeyboard(read_);
#endif
  }
  ~PipedKeyboard() {
    keyboard_.reset();
#ifdef _WIN32
    if (read_ != nullptr) CloseHandle(read_);
#else
    if (read_ >= 0) close(read_);
#endif
  }
  PipedKeyboard(const PipedKeyboard&) = delete;
  PipedKeyboard& operator=(const PipedKeyboard&) = delete;

  // Whether the pipe was made and holds all of the input.
  bool ready() const {
    return keyboard_ != nullptr && written_;
  }
  Keyboard& keyboard() {
    return *keyboard_;
  }

 private:
#ifdef _WIN32
  HANDLE read_ = nullptr;
#else
  int read_ = -1;
#endif
  bool written_ = false;
  std::unique_ptr<Keyboard> keyboard_;
};

}  // namespace dupsweep::testing
