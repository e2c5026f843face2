// The answer at a prompt: a line read with the editing keys, and its first field.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace dupsweep {

// Longest line the editor accepts, in characters (UTF-8); later characters
// are ignored.
inline constexpr std::size_t kMaxInputLength = 255;

// The first field of a typed line: leading blanks, tabs and line feeds are
// skipped; a field that opens with a double quote runs to the next one (or
// the end); any other runs to the first comma (or the end), trailing blanks
// included.
std::string FirstField(std::string_view line);

// Reads one line with the editing keys, echoing it at the cursor, and ends
// the screen line after Enter. Throws Interrupted when a signal arrives.
// After a stop the row is written anew: `shown`, the text before the line on
// its row, then what has been typed.
std::string ReadTypedLine(Platform& platform, std::string_view shown = {});

// Writes the prompt and "? " (without the wrap rule), reads a line and
// returns its first field.
std::string InputField(Platform& platform, std::string_view prompt);

}  // namespace dupsweep
