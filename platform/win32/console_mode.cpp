// The console's modes saved when first changed, and put back at exit or on a stop.
#include "platform/win32/console_mode.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>

namespace dupsweep::win32 {
namespace {

struct SavedMode {
  HANDLE handle = nullptr;
  DWORD mode = 0;
};

std::mutex mode_lock;
SavedMode saved[2];

SavedMode& Slot(ConsoleSide side) {
  return saved[side == ConsoleSide::kInput ? 0 : 1];
}

void RestoreAtExit() {
  RestoreConsoleModes();
}

}  // namespace

bool ChangeConsoleMode(ConsoleSide side, void* handle, unsigned long add, unsigned long remove) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  // The static's initializer runs once, so the exit handler is registered once however often modes
  // change.
  static const bool registered = (std::atexit(RestoreAtExit), true);
  (void)registered;
  const std::lock_guard<std::mutex> guard(mode_lock);
  SavedMode& slot = Slot(side);
  // Only the first change since a restore saves the mode; a later one would read back the
  // program's own bits and lose the original.
  if (slot.handle == nullptr) slot = {handle, mode};
  return SetConsoleMode(handle, (mode | add) & ~remove) != 0;
}

void RestoreConsoleMode(ConsoleSide side) {
  const std::lock_guard<std::mutex> guard(mode_lock);
  SavedMode& slot = Slot(side);
  if (slot.handle == nullptr) return;
  SetConsoleMode(slot.handle, slot.mode);
  // An empty slot makes a second restore do nothing and lets the next change save afresh.
  slot.handle = nullptr;
}

// Takes no lock here: the mutex is not recursive, and each call below locks it.
void RestoreConsoleModes() {
  RestoreConsoleMode(ConsoleSide::kInput);
  RestoreConsoleMode(ConsoleSide::kOutput);
}

}  // namespace dupsweep::win32
