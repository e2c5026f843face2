// Standard output on Windows: UTF-16 to a console, bytes to a pipe, lines ending CR LF.
#include "platform/win32/console.h"

#include <windows.h>

#include "platform/win32/console_mode.h"
#include "platform/win32/text.h"
#include "rules/utf8.h"

namespace dupsweep {
namespace {

constexpr int kDefaultWidth = 80;
constexpr std::size_t kBufferLimit = 16 * 1024;

// The bytes at the end of `text` that begin a character whose other bytes
// have not been written yet: they wait for the next flush, so a character is
// never split between two conversions.
std::size_t UnfinishedTail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::size_t at = text.size() - back;
    if (utf8::IsContinuation(text[at])) continue;
    return utf8::AnnouncedLength(text[at]) > back ? back : 0;
  }
  return 0;
}

void WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;  // a closed or broken standard output: nothing more can be shown
    }
    bytes.remove_prefix(written);
  }
}

void WriteConsoleText(HANDLE handle, std::string_view bytes) {
  const std::wstring text = win32::Widen(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    rest.remove_prefix(written);
  }
}

}  // namespace

Win32Console::Win32Console(Stream stream)
    : handle_(GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE)),
      is_console_(false),
      width_(kDefaultWidth) {
  DWORD mode = 0;
  is_console_ =
      handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && GetConsoleMode(handle_, &mode) != 0;
  if (!is_console_) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handle_, &info) && info.dwSize.X > 0) width_ = info.dwSize.X;
  // The line editor's erasing needs control sequences, on the screen that
  // standard output shows.
  if (stream == Stream::kOutput) {
    sets_mode_ =
        win32::ChangeConsoleMode(win32::ConsoleSide::kOutput, handle_,
                                 ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0);
  }
}

Win32Console::~Win32Console() {
  Flush();
  if (!pending_.empty()) WriteConsoleText(handle_, pending_);  // a character cut short
  if (sets_mode_) win32::RestoreConsoleMode(win32::ConsoleSide::kOutput);
}

void Win32Console::Emit(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kBufferLimit) Flush();
}

void Win32Console::Flush() {
  if (!is_console_) {
    WriteBytes(handle_, pending_);
    pending_.clear();
    return;
  }
  const std::size_t held = UnfinishedTail(pending_);
  WriteConsoleText(handle_, std::string_view(pending_).substr(0, pending_.size() - held));
  pending_.erase(0, pending_.size() - held);
}

}  // namespace dupsweep
