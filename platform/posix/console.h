// Standard output on POSIX: its width from the terminal, its bytes buffered.
#pragma once

#include <string>

#include "platform/console.h"

namespace dupsweep {

// Standard output. Its width is the terminal's when it is one, else 80.
// Output is buffered and written out by Flush (and when the buffer fills).
class PosixConsole final : public Console {
 public:
  explicit PosixConsole(int fd = 1);
  ~PosixConsole() override;

  int Width() const override { return width_; }
  bool IsTerminal() const override { return is_terminal_; }
  void Flush() override;

 protected:
  void Emit(std::string_view bytes) override;

 private:
  int fd_;
  bool is_terminal_;
  int width_;
  std::string pending_;
};

}  // namespace dupsweep
