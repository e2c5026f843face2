#include "platform/console.h"

namespace dupsweep {

int Console::DisplayLength(std::string_view text) {
  int n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  Emit(text);
  const int width = Width();
  column_ += DisplayLength(text);
  while (column_ > width) column_ -= width;
}

void Console::LineEnd() {
  Emit("\n");
  column_ = 0;
}

void Console::ToColumnOne() {
  if (column_ == 0) return;
  Emit("\r");
  column_ = 0;
}

void Console::EraseLeft() {
  if (column_ == 0) return;
  Emit("\b \b");
  --column_;
}

}  // namespace dupsweep
