// What every console shares: the column tracked through writes and erases, controls as "?".
#include "platform/console.h"

#include "rules/shown_text.h"
#include "rules/utf8.h"

namespace dupsweep {

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  // A name may hold bytes that a terminal obeys; it shows them as "?". A
  // pipe or a file gets the bytes as they are.
  std::string shown;
  if (IsTerminal() && HasControlCharacters(text)) {
    shown = WithControlsAsQuestionMarks(text);
    text = shown;
  }
  Emit(text);
  const int width = Width();
  column_ += utf8::CharCount(text);
  while (column_ > width) column_ -= width;
}

void Console::LineEnd() {
  Emit(LineEndBytes());
  column_ = 0;
}

void Console::ToColumnOne() {
  if (column_ == 0) return;
  Emit("\r");
  column_ = 0;
}

void Console::EraseLeft() {
  if (column_ > 0 && column_ < Width()) {
    Emit("\b \b");
    --column_;
    return;
  }
  // The character stands in the last column: on this row, where a terminal
  // waits to wrap, or on the row above when the text has wrapped. Place the
  // cursor there explicitly, blank it, and place the cursor again, which also
  // cancels the pending wrap.
  const std::string last_column = "\x1b[" + std::to_string(Width()) + "G";
  Emit((column_ == 0 ? "\x1b[A" : "") + last_column + " " + last_column);
  column_ = Width() - 1;
}

}  // namespace dupsweep
