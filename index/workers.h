// A fixed team of threads that run a task together, each with its part number.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dupsweep {

// A fixed team of threads that take a task together: each calls it once,
// with its own part number. The parts touch no file and no platform service:
// what they compute is handed back through memory, so that only the thread
// that owns the team does I/O or looks for a stop, and can do so while the
// team works.
class Workers {
 public:
  // `parts` of at least 1, each a thread of its own.
  explicit Workers(unsigned parts);
  // Waits for a task still running.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned size() const { return parts_; }
  // Starts task(part) for every part; the team keeps the task until Wait.
  void Start(std::function<void(unsigned part)> task);
  // Waits until every part is done. The first exception thrown by any part
  // (memory that ran out, say) is thrown here.
  void Wait();
  // Start, then Wait.
  void Run(std::function<void(unsigned part)> task) {
    Start(std::move(task));
    Wait();
  }
  // Inside a task: waits until every part has come this far. False when a
  // part failed instead: the task then ends at once.
  bool Meet();

 private:
  void Serve(unsigned part);
  void Stop();

  unsigned parts_;
  std::function<void(unsigned)> task_;
  bool running_ = false;
  std::uint64_t generation_ = 0;  // a new one for every task
  unsigned unfinished_ = 0;
  std::atomic<unsigned> arrived_{0};
  std::atomic<std::uint64_t> meetings_{0};
  std::atomic<bool> failed_{false};
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;  // a new task, or the end
  std::condition_variable done_;  // every part of the task has ended
  std::condition_variable meet_;  // every part has come to the meeting
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// The share [first, end) of `count` items that part `part` of `parts` takes.
struct Share {
  std::size_t first, end;
};
inline Share ShareOf(std::size_t count, unsigned part, unsigned parts) {
  return {count * part / parts, count * (part + 1) / parts};
}

}  // namespace dupsweep
