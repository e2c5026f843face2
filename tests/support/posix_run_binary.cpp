// Running the built program on POSIX: fork and exec, piped input, output captured.
#include <cstdlib>

#include "posix_process.h"
#include "run_binary.h"

namespace dupsweep::testing {

using namespace posix;

// A path compiled in wins; otherwise the environment variable must be set, or this throws.
std::string BinaryPath() {
#ifdef DUPSWEEP_BINARY
  return DUPSWEEP_BINARY;
#else
  const char* path = std::getenv("DUPSWEEP_BINARY");
  if (path == nullptr) throw std::runtime_error("DUPSWEEP_BINARY is not set");
  return path;
#endif
}

RunResult RunBinary(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::optional<std::string>& input) {
  // Must come before the pipes are made: dup2 of a descriptor onto its own number does nothing and
  // would leave it close-on-exec.
  EnsureStandardDescriptors();
  Argv argv(args);
  const std::string dir = cwd.string();
  std::array<int, 2> in{-1, -1}, out{-1, -1}, err{-1, -1};
  if (input) MakePipe(in);
  MakePipe(out);
  MakePipe(err);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (input) {
      // The copies made by dup2 lack close-on-exec, so they outlive execv while the pipe ends
      // themselves close.
      dup2(in[0], 0);
    } else {
      close(0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(argv.path(), argv.get());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see the end of the stream.
  CloseIfOpen(in[0]);
  CloseIfOpen(out[1]);
  CloseIfOpen(err[1]);

  RunResult result;
  const std::string pending_input = input.value_or("");
  std::size_t written = 0;
  if (in[1] >= 0 && pending_input.empty()) CloseIfOpen(in[1]);
  // A blocking write could deadlock with a program that is itself stuck on a full output pipe.
  if (in[1] >= 0) fcntl(in[1], F_SETFL, O_NONBLOCK);
  const auto deadline = Clock::now() + kRunLimit;
  while (out[0] >= 0 || err[0] >= 0) {
    std::vector<pollfd> fds;
    for (const int fd : {out[0], err[0]}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    if (in[1] >= 0) fds.push_back({in[1], POLLOUT, 0});
    const int ready = poll(fds.data(), fds.size(), RemainingMs(deadline));
    if (ready == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0) continue;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in[1]) {
        const ssize_t n =
            write(in[1], pending_input.data() + written, pending_input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A short write keeps the pipe open: with 10 bytes pending and 4 taken, the next round
        // sends from offset 4. An error such as EPIPE drops the rest.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == pending_input.size()) {
          CloseIfOpen(in[1]);
        }
      } else if (p.fd == out[0]) {
        if (!ReadInto(out[0], result.out)) CloseIfOpen(out[0]);
      } else if (!ReadInto(err[0], result.err)) {
        CloseIfOpen(err[0]);
      }
    }
  }
  // Still open after a timeout, or when both outputs ended before the input was used up.
  CloseIfOpen(in[1]);
  CloseIfOpen(out[0]);
  CloseIfOpen(err[0]);
  DecodeStatus(WaitFor(pid), result.exit_code, result.signal);
  result.raw_out = result.out;
  // Covers a program that exited by itself just before the kill.
  if (result.timed_out) result.exit_code = -1;
  return result;
}

}  // namespace dupsweep::testing
