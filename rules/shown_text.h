// Names made safe to show on a terminal ("?") and on standard error (\xHH).
#pragma once

#include <string>
#include <string_view>

namespace dupsweep {

// Names come from the command line, from the disk and from run records, and
// may hold bytes that a terminal takes for commands: ESC starts a sequence
// that can move the cursor, recolour or erase what the screen shows. These
// are the forms in which such a text reaches a screen.

// Whether the text holds a control character: a byte below 20h, DEL (7Fh),
// a C1 control (U+0080 to U+009F, two bytes in UTF-8), or a byte from 80h
// to 9Fh that stands outside any UTF-8 character (a C1 control to an
// eight-bit terminal).
bool HasControlCharacters(std::string_view text);

// For a terminal: each control character becomes one "?", as ls shows such
// names; every other byte stays as it is.
std::string WithControlsAsQuestionMarks(std::string_view text);

// For standard error, which shows diagnostics wherever it leads: each
// control character and each byte that is not part of a well-formed UTF-8
// character is written as \xHH (\x1B for ESC), each byte on its own; the
// rest stays as it is.
std::string WithControlsEscaped(std::string_view text);

}  // namespace dupsweep
