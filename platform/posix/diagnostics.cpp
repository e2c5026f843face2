// Standard error on POSIX: each line escaped and written whole, unbuffered.
#include "platform/posix/diagnostics.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "rules/shown_text.h"

namespace dupsweep {

void PosixDiagnostics::Line(std::string_view text) {
  const bool same_terminal = screen_.IsTerminal() && isatty(2) == 1;
  const std::string line = std::string(same_terminal && screen_.Column() != 0 ? "\n" : "") +
                           "dupsweep: " + WithControlsEscaped(text) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to say it
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace dupsweep
