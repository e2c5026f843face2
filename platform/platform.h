#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/file_system.h"
#include "platform/keyboard.h"
#include "platform/signals.h"

namespace dupsweep {

// The operating-system services the program runs on, handed to it as one
// bundle so tests can substitute any of them.
struct Platform {
  Console& console;
  Keyboard& keyboard;
  Clock& clock;
  FileSystem& files;
  InterruptSource& interrupts;
  Diagnostics& diagnostics;
};

}  // namespace dupsweep
