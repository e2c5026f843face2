// The team of threads: started, met at each task, and stopped.
#include "index/workers.h"

namespace dupsweep {
namespace {

// How many times a part looks whether the others have come to a meeting
// before it sleeps: a meeting is short, but a machine busy with other work
// must not lose its processors to waiting.
constexpr int kSpins = 2000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

Workers::Workers(unsigned parts) : parts_(parts == 0 ? 1 : parts) {
  threads_.reserve(parts_);
  try {
    for (unsigned part = 0; part < parts_; ++part) {
      threads_.emplace_back([this, part] { Serve(part); });
    }
  } catch (...) {
    // Fewer threads than asked for: the team ends, and so does the run.
    Stop();
    throw;
  }
}

Workers::~Workers() {
  Stop();
}

void Workers::Stop() {
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    stopping_ = true;
    ++generation_;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void Workers::Start(std::function<void(unsigned)> task) {
  {
    std::lock_guard lock(mutex_);
    task_ = std::move(task);
    failure_ = nullptr;
    failed_.store(false, std::memory_order_relaxed);
    arrived_.store(0, std::memory_order_relaxed);
    unfinished_ = parts_;
    running_ = true;
    ++generation_;
  }
  wake_.notify_all();
}

void Workers::Wait() {
  std::unique_lock lock(mutex_);
  if (!running_) return;
  done_.wait(lock, [this] { return unfinished_ == 0; });
  running_ = false;
  task_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool Workers::Meet() {
  const std::uint64_t meeting = meetings_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts_) {
    arrived_.store(0, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      meetings_.fetch_add(1, std::memory_order_release);
    }
    meet_.notify_all();
    return !failed_.load(std::memory_order_acquire);
  }
  const auto over = [&] {
    return meetings_.load(std::memory_order_acquire) != meeting ||
           failed_.load(std::memory_order_acquire);
  };
  for (int spin = 0; spin < kSpins && !over(); ++spin) Pause();
  if (!over()) {
    std::unique_lock lock(mutex_);
    meet_.wait(lock, over);
  }
  return !failed_.load(std::memory_order_acquire);
}

void Workers::Serve(unsigned part) {
  std::uint64_t seen = 0;
  while (true) {
    const std::function<void(unsigned)>* task = nullptr;  // kept until every part is done
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (stopping_) return;
      task = &task_;
    }
    try {
      (*task)(part);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      failed_.store(true, std::memory_order_release);
    }
    // Parts waiting at a meeting this one will not come to give up.
    if (failed_.load(std::memory_order_acquire)) meet_.notify_all();
    std::lock_guard lock(mutex_);
    if (--unfinished_ == 0) done_.notify_all();
  }
}

}  // namespace dupsweep
