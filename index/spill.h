// Values of one type in a temporary file, written front to back and read either way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "files/scratch_files.h"

namespace dupsweep {

// Fixed-size values of type T in one temporary file, written front to back
// through a buffer and then read front to back or back to front, a buffer at
// a time: every transfer is one of a run of neighbouring ones.
template <typename T>
class Spill {
 public:
  Spill(ScratchFiles& scratch, std::size_t buffer_bytes)
      : scratch_(&scratch),
        file_(scratch.Create()),
        per_buffer_(std::max<std::size_t>(1, buffer_bytes / sizeof(T))) {}
  // A file that cannot be deleted here is left to the owner of the
  // temporary files, which deletes whatever is left at the end of the run.
  ~Spill() {
    try {
      Release();
    } catch (...) {
    }
  }
  Spill(Spill&& other) noexcept { *this = std::move(other); }
  Spill& operator=(Spill&& other) noexcept {
    if (this != &other) {
      Release();
      scratch_ = other.scratch_;
      file_ = std::exchange(other.file_, -1);
      per_buffer_ = other.per_buffer_;
      count_ = other.count_;
      buffer_ = std::move(other.buffer_);
    }
    return *this;
  }

  void Put(const T& value) {
    if (buffer_.capacity() < per_buffer_) buffer_.reserve(per_buffer_);
    buffer_.push_back(value);
    if (buffer_.size() == per_buffer_) Flush();
  }
  void PutRun(const T* values, std::size_t n) {
    while (n != 0) {
      if (buffer_.capacity() < per_buffer_) buffer_.reserve(per_buffer_);
      const std::size_t take = std::min(n, per_buffer_ - buffer_.size());
      buffer_.insert(buffer_.end(), values, values + take);
      values += take;
      n -= take;
      if (buffer_.size() == per_buffer_) Flush();
    }
  }
  // Writes out what the buffer holds and gives its memory back; the file is
  // complete.
  void Finish() {
    Flush();
    std::vector<T>().swap(buffer_);
  }
  std::uint64_t size() const { return count_ + buffer_.size(); }
  // Values [first, first + n) of a finished file.
  void ReadRange(std::uint64_t first, T* out, std::size_t n) const {
    if (n != 0) scratch_->Read(file_, first * sizeof(T), out, n * sizeof(T));
  }
  // Deletes the file.
  void Release() {
    if (file_ >= 0) {
      const int file = std::exchange(file_, -1);
      std::vector<T>().swap(buffer_);
      scratch_->Delete(file);
    }
  }

 private:
  void Flush() {
    if (buffer_.empty()) return;
    scratch_->Write(file_, count_ * sizeof(T), buffer_.data(), buffer_.size() * sizeof(T));
    count_ += buffer_.size();
    buffer_.clear();
  }

  ScratchFiles* scratch_ = nullptr;
  int file_ = -1;
  std::size_t per_buffer_ = 1;
  std::uint64_t count_ = 0;  // values in the file
  std::vector<T> buffer_;
};

// Reads a finished spill a buffer at a time, forwards or backwards.
template <typename T>
class SpillReader {
 public:
  SpillReader(const Spill<T>& spill, std::size_t buffer_bytes, bool backwards)
      : spill_(spill),
        buffer_(std::max<std::size_t>(1, buffer_bytes / sizeof(T))),
        backwards_(backwards),
        next_(backwards ? spill.size() : 0) {}
  bool Next(T* value) {
    if (at_ == filled_) {
      const std::uint64_t left = backwards_ ? next_ : spill_.size() - next_;
      if (left == 0) return false;
      filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
      if (backwards_) next_ -= filled_;
      spill_.ReadRange(next_, buffer_.data(), filled_);
      if (!backwards_) next_ += filled_;
      at_ = 0;
    }
    *value = backwards_ ? buffer_[filled_ - 1 - at_++] : buffer_[at_++];
    return true;
  }

 private:
  const Spill<T>& spill_;
  std::vector<T> buffer_;
  bool backwards_;
  std::uint64_t next_;  // forwards: the first value not read; backwards: the last read
  std::size_t filled_ = 0;
  std::size_t at_ = 0;
};

// A stack of values whose bottom goes to a temporary file when it outgrows
// its memory, and comes back a block at a time when the part in memory runs
// out: only the file's end is ever written, read or cut.
template <typename T>
class SpillStack {
 public:
  SpillStack(ScratchFiles& scratch, std::size_t bytes)
      : scratch_(scratch), block_(std::max<std::size_t>(2, bytes / sizeof(T) / 2)) {
    values_.reserve(2 * block_);
  }
  ~SpillStack() {
    try {
      Release();
    } catch (...) {
    }
  }
  // Deletes its file, if it has one; the stack is not used again.
  void Release() {
    if (file_ >= 0) scratch_.Delete(std::exchange(file_, -1));
  }
  SpillStack(const SpillStack&) = delete;
  SpillStack& operator=(const SpillStack&) = delete;

  std::uint64_t size() const { return spilled_ + values_.size(); }
  bool empty() const { return size() == 0; }
  T& top() {
    Refill();
    return values_.back();
  }
  void pop() {
    Refill();
    values_.pop_back();
  }
  void push(const T& value) {
    if (values_.size() == 2 * block_) {
      if (file_ < 0) file_ = scratch_.Create();
      scratch_.Write(file_, spilled_ * sizeof(T), values_.data(), block_ * sizeof(T));
      spilled_ += block_;
      values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(block_));
      ++spills_;
    }
    values_.push_back(value);
  }
  // How many times the bottom went to the file.
  std::uint64_t spills() const { return spills_; }

 private:
  void Refill() {
    if (!values_.empty() || spilled_ == 0) return;
    values_.resize(block_);
    spilled_ -= block_;
    scratch_.Read(file_, spilled_ * sizeof(T), values_.data(), block_ * sizeof(T));
    scratch_.Truncate(file_, spilled_ * sizeof(T));
  }

  ScratchFiles& scratch_;
  std::size_t block_;
  std::vector<T> values_;
  int file_ = -1;
  std::uint64_t spilled_ = 0;
  std::uint64_t spills_ = 0;
};

}  // namespace dupsweep
