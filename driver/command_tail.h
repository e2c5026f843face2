#pragma once

#include <string>
#include <string_view>

namespace dupsweep {

// The command line after the program's name as one text: the arguments
// joined by single blanks, as a command tail reads.
std::string CommandTail(int argc, const char* const* argv);

// The tail without its leading blanks (code 32 only; a tab stays).
std::string_view WithoutLeadingBlanks(std::string_view tail);

}  // namespace dupsweep
