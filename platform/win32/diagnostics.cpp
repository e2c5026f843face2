// Standard error on Windows: each line escaped and written through its own console.
#include "platform/win32/diagnostics.h"

#include "rules/shown_text.h"

namespace dupsweep {

void Win32Diagnostics::Line(std::string_view text) {
  if (screen_.IsTerminal() && errors_.IsTerminal() && screen_.Column() != 0) errors_.LineEnd();
  errors_.Write("dupsweep: ");
  errors_.Write(WithControlsEscaped(text));
  errors_.LineEnd();
  errors_.Flush();
}

}  // namespace dupsweep
