// UTF-8 to UTF-16 and back, for Windows' names, arguments and console text.
#pragma once

#include <string>
#include <string_view>

namespace dupsweep::win32 {

// The program holds every text as UTF-8; Windows takes names, arguments and
// console text as UTF-16. Bytes that are no UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace dupsweep::win32
