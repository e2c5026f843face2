// Standard input on Windows: a console's key events decoded, or a stream's lines.
#pragma once

#include <memory>

#include "platform/keyboard.h"

namespace dupsweep {

// Standard input: the console's key events when it is a console (Backspace
// and Left erase, Esc clears, Enter ends the line), a line reader otherwise
// (a pipe or a file, by the rules every system shares). A stop event ends
// the wait.
std::unique_ptr<Keyboard> MakeWin32Keyboard();

}  // namespace dupsweep
