#pragma once

namespace dupsweep {

// Raw mode for the line editor: no canonical editing, no echo, signals kept.
// The saved mode is restored by RestoreTerminal, which is also safe to call
// from a signal handler and when raw mode was never entered.
bool EnterRawMode(int fd);
void RestoreTerminal();

}  // namespace dupsweep
