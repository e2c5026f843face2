// The command tail: the words that name the log joined, and its leading blanks dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dupsweep {

// The words of the command line that name the log, as one text: joined by
// single blanks, as a command tail reads.
std::string CommandTail(const std::vector<std::string>& words);

// The tail without its leading blanks (code 32 only; a tab stays).
std::string_view WithoutLeadingBlanks(std::string_view tail);

}  // namespace dupsweep
