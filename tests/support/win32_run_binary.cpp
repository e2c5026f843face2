// Running the built program on Windows: quoted command line, piped input, output captured.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "platform/win32/text.h"
#include "run_binary.h"

namespace dupsweep::testing {
namespace {

// One argument as the program's command-line parser takes it back: quoted
// when empty or holding a blank, a tab or a quote; backslashes doubled only
// where a quote follows them.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

class Handle {
 public:
  Handle() = default;
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE* out() { return &handle_; }
  HANDLE get() const { return handle_; }
  void Close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose `child` end the program inherits.
struct Pipe {
  Handle read, write;
  void Make(bool child_reads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read.out(), write.out(), &inherit, 0)) throw std::runtime_error("CreatePipe");
    SetHandleInformation(child_reads ? write.get() : read.get(), HANDLE_FLAG_INHERIT, 0);
  }
};

void Drain(HANDLE from, std::string* sink) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

}  // namespace

std::string BinaryPath() {
  wchar_t own[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
  const std::filesystem::path tests =
      std::filesystem::path(std::wstring(own, length)).parent_path();
  return (tests / DUPSWEEP_BINARY_FROM_TEST).lexically_normal().string();
}

RunResult RunBinary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::optional<std::string>& input) {
  Pipe in, out, err;
  if (input) in.Make(true);
  out.Make(false);
  err.Make(false);

  std::wstring command_line = Quoted(win32::Widen(BinaryPath()));
  for (const std::string& arg : args) command_line += L" " + Quoted(win32::Widen(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input ? in.read.get() : nullptr;  // no input at all
  startup.hStdOutput = out.write.get();
  startup.hStdError = err.write.get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      cwd.wstring().c_str(), &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  in.read.Close();
  out.write.Close();
  err.write.Close();

  RunResult result;
  // A hung program is ended, which also ends the reads of its output.
  std::thread watchdog([&] {
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit).count();
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit)) != WAIT_OBJECT_0) {
      result.timed_out = true;
      TerminateProcess(process.hProcess, 1);
    }
  });
  std::thread feeder([&] {
    if (!input) return;
    DWORD put = 0;
    // A program that ends before reading everything closes the pipe: fine.
    if (!input->empty()) {
      WriteFile(in.write.get(), input->data(), static_cast<DWORD>(input->size()), &put, nullptr);
    }
    in.write.Close();
  });
  std::thread errors([&] { Drain(err.read.get(), &result.err); });
  Drain(out.read.get(), &result.raw_out);
  errors.join();
  feeder.join();
  watchdog.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  result.exit_code = result.timed_out ? -1 : static_cast<int>(code);
  result.out = WithLfLineEnds(result.raw_out);
  result.err = WithLfLineEnds(result.err);
  return result;
}

}  // namespace dupsweep::testing
