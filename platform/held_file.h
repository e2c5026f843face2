// An open file of the FileSystem that closes itself, however its scope ends.
#pragma once

#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace dupsweep {

// The handle of one file opened or created through a FileSystem, closed when
// the holder goes (a failure to close then is not heard of: whoever needs to
// know calls Close first). It replaces an open, a try and a close by hand
// around every early return and exception in between.
class HeldFile {
 public:
  explicit HeldFile(FileSystem& fs) : fs_(&fs) {}
  // Also when the close throws (memory that runs out in it): a holder goes
  // while an exception may be on its way, which the close must not replace.
  ~HeldFile() {
    try {
      static_cast<void>(Close());
    } catch (...) {
    }
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile(HeldFile&& other) noexcept
      : fs_(other.fs_), handle_(other.handle_), open_(std::exchange(other.open_, false)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      static_cast<void>(Close());
      fs_ = other.fs_;
      handle_ = other.handle_;
      open_ = std::exchange(other.open_, false);
    }
    return *this;
  }

  // FileSystem::Open, held from now on when it succeeds; the host error.
  // A file held before is closed first.
  int Open(std::string_view name, FileSystem::Access access) {
    static_cast<void>(Close());
    return Take(fs_->Open(name, access, &handle_));
  }
  // FileSystem::OpenExactly, the same way.
  int OpenExactly(std::string_view name, const FileSystem::FileId* expected = nullptr) {
    static_cast<void>(Close());
    return Take(fs_->OpenExactly(name, expected, &handle_));
  }
  // FileSystem::CreateLocked, the same way.
  int CreateLocked(std::string_view name) {
    static_cast<void>(Close());
    return Take(fs_->CreateLocked(name, &handle_));
  }

  bool is_open() const { return open_; }
  FileSystem::Handle handle() const { return handle_; }

  // Closes it now (nothing when it is not open); the host error of the close.
  int Close() {
    if (!open_) return 0;
    open_ = false;
    return fs_->Close(handle_);
  }

 private:
  int Take(int err) {
    open_ = err == 0;
    return err;
  }

  FileSystem* fs_;
  FileSystem::Handle handle_;
  bool open_ = false;
};

}  // namespace dupsweep
