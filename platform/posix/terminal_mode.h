// The terminal's raw mode for the line editor, its restore, and the redraw after Ctrl-Z.
#pragma once

namespace dupsweep {

// Raw mode for the line editor: no canonical editing, no echo, signals kept.
// The saved mode is restored by RestoreTerminal, which is also safe to call
// from a signal handler and when raw mode was never entered.
//
// While in raw mode, Ctrl-Z (SIGTSTP) gives the terminal its saved mode back
// before the program stops; when the program is continued (SIGCONT, after
// this stop or any other) raw mode is taken again and a redraw is asked for.
bool EnterRawMode(int fd);
void RestoreTerminal();
// Whether the program has been continued since the last call: the line being
// edited is to be shown again.
bool TakeRedraw();

}  // namespace dupsweep
