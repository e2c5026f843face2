// Standard input on POSIX: a terminal's keys decoded in raw mode, or a stream's lines.
#pragma once

#include <memory>

#include "platform/keyboard.h"

namespace dupsweep {

// Standard input: a raw-mode key decoder when it is a terminal, a line reader
// otherwise (a pipe or a file, where every byte is text and LF ends the line).
std::unique_ptr<Keyboard> MakePosixKeyboard(int fd = 0);

}  // namespace dupsweep
