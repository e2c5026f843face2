// The console's modes saved when first changed, and put back at exit or on a stop.
#pragma once

namespace dupsweep::win32 {

// The console's modes as the program found them. The line editor switches
// the input to single keys, and the screen is given control sequences; each
// mode is saved when it is first changed and put back by the restores: the
// input's at the end of a typed line, both at exit and when a stop event
// arrives. Safe to call from the stop handler's thread, and when no mode was
// ever changed.
enum class ConsoleSide { kInput, kOutput };

// Adds and removes mode bits of the console behind `handle`; false when it
// is no console.
bool ChangeConsoleMode(ConsoleSide side, void* handle, unsigned long add, unsigned long remove);
void RestoreConsoleMode(ConsoleSide side);
void RestoreConsoleModes();

}  // namespace dupsweep::win32
