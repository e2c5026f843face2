// Standard output or error on Windows: UTF-16 to a console, bytes to a pipe or file.
#pragma once

#include <string>

#include "platform/console.h"

namespace dupsweep {

// Standard output (or standard error). A console gets the text through WriteConsoleW, so every
// character shows whatever the console's code page, with control sequences
// turned on for the line editor's erasing; its width is the console's. A pipe
// or a file gets the bytes unchanged, 80 columns wide. Lines end in CR LF,
// as they did on DOS. Output is buffered and written out by Flush (and when
// the buffer fills).
class Win32Console final : public Console {
 public:
  enum class Stream { kOutput, kError };
  explicit Win32Console(Stream stream = Stream::kOutput);
  ~Win32Console() override;

  int Width() const override { return width_; }
  bool IsTerminal() const override { return is_console_; }
  void Flush() override;

 protected:
  void Emit(std::string_view bytes) override;
  std::string_view LineEndBytes() const override { return "\r\n"; }

 private:
  void* handle_;
  bool is_console_;
  bool sets_mode_ = false;
  int width_;
  std::string pending_;
};

}  // namespace dupsweep
