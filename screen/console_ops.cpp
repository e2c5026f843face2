// Printing text and numbers on the console by the wrap rule.
#include "screen/console_ops.h"

#include <string>

#include "rules/utf8.h"

namespace dupsweep {

// Counts characters, not bytes, to decide whether a piece needs a new line first; numbers become
// one piece and go the same way.
void PrintText(Console& console, std::string_view text) {
  const int length = utf8::CharCount(text);
  const int width = console.Width();
  if (console.Column() + length > width && length <= width) console.LineEnd();
  console.Write(text);
}

void PrintNumber(Console& console, std::int64_t number) {
  // Negated as unsigned, since negating the lowest int64 value as signed would overflow.
  const std::string digits =
      number < 0 ? std::to_string(-static_cast<std::uint64_t>(number)) : std::to_string(number);
  // One call, so no wrap comes between sign and digits.
  PrintText(console, (number < 0 ? "-" : " ") + digits + " ");
}

void PrintLineEnd(Console& console) {
  console.LineEnd();
}

}  // namespace dupsweep
