// The bundle of the system's services that the program is handed, and tests replace.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/diagnostics.h"
#include "platform/file_system.h"
#include "platform/interrupts.h"
#include "platform/keyboard.h"

namespace dupsweep {

// The operating-system services the program runs on, handed to it as one
// bundle so tests can substitute any of them.
struct Platform {
  Console& console;
  Keyboard& keyboard;
  Clock& clock;
  FileSystem& files;
  Interrupts& interrupts;
  Diagnostics& diagnostics;
};

}  // namespace dupsweep
