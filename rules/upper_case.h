// The program's one case rule: ASCII letters and seven accented UTF-8 ones.
#pragma once

#include <string>
#include <string_view>

namespace dupsweep {

// The program's one case rule, used for names on the command line, for the
// answer at the prompt and for matching names against directory entries.
// ASCII a-z and the UTF-8 letters ä ö ü é ñ å ç become capitals; every other
// byte is kept, so the result has the same length and stays valid UTF-8.
std::string UpperCase(std::string_view text);

}  // namespace dupsweep
