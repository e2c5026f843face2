// A pipe or a file as the keyboard, by the same rules on every system.
#pragma once

#include <memory>

#include "platform/keyboard.h"

namespace dupsweep {

// Where a keyboard's bytes come from, one at a time.
class ByteSource {
 public:
  enum class Status { kByte, kEnd, kInterrupted };
  virtual ~ByteSource() = default;
  // Waits for the next byte; a stop request ends the wait.
  virtual Status Next(char* c) = 0;
};

// A pipe or a file as the keyboard: every byte is text; LF ends the line, and
// so does a CR right before it (dropped with it) and the end of the input.
// Any other CR is text. A byte-order mark at the start of the input is no
// text: after a UTF-8 one the bytes follow as they are, after a UTF-16 one
// each character is taken in its UTF-8 form. The same on every system.
std::unique_ptr<Keyboard> MakeStreamKeyboard(std::unique_ptr<ByteSource> source);

}  // namespace dupsweep
