// A file system that passes calls on, counts them, and fails the k-th one when told.
#pragma once

// A file system that passes every call on to another one, counts the calls of
// each operation, can make the k-th call of one operation fail with a chosen
// host error (or run out of memory), keeps track of the handles that are open,
// and can write down every call that reaches the other one.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace dupsweep::testing {

class FaultyFileSystem final : public FileSystem {
 public:
  enum class Op { kOpen, kSize, kRead, kWrite, kClose, kRemove, kRename, kCreate, kSync };
  static constexpr std::size_t kOps = 9;
  // The host error that stands for memory running out: the call throws
  // std::bad_alloc instead of failing.
  static constexpr int kOutOfMemory = -1;

  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  // One call that reached the other file system, failed there or not, with
  // the name of the file it concerns (for a handle, the name it was opened
  // by). A look at a file is a size, a lock part of the create or open it
  // comes with, as the calls are counted.
  struct Call {
    Op op;
    std::string name;
    std::size_t open = 0;  // for a handle: the index of the call that opened it
    std::uint64_t offset = 0;
  };
  // The `open` of a look at a file by its name.
  static constexpr std::size_t kByName = static_cast<std::size_t>(-1);
  // Writes down every call from now on; files must be opened after it.
  void RecordCalls() { recording_ = true; }
  const std::vector<Call>& RecordedCalls() const { return recorded_; }

  // Makes call number `k` (counting from 1) of `op` fail with `host_error`.
  void FailCall(Op op, long k, int host_error) {
    fail_op_ = op;
    fail_at_ = k;
    fail_error_ = host_error;
  }
  // Makes write number `k` (counting from 1) move only its first `bytes`
  // bytes, as a disk that fills up in the middle of a write does, and then
  // succeed (host_error 0: a short write) or fail with `host_error`.
  void ShortenWrite(long k, std::size_t bytes, int host_error = 0) {
    short_at_ = k;
    short_bytes_ = bytes;
    short_error_ = host_error;
  }
  // Thrown by the call at which the process is taken to be killed outright.
  struct Vanished {};
  // Call number `k` of any operation (counting from 1) throws Vanished, and
  // every later call fails with EIO without reaching the disk: nothing the
  // program does after that moment has any effect, as after a kill -9.
  void VanishAtCall(long k) { vanish_at_ = k; }
  // Called as each counted call begins, with its operation and its number
  // among all calls (counting from 1): something may happen at that moment,
  // such as a signal.
  void BeforeEachCall(std::function<void(Op, long)> hook) { before_call_ = std::move(hook); }
  // From now on every identity it hands out puts the file on a device
  // numbered `by` higher, as the same disk seen again under another number
  // (after a reboot, say); one handed back to it is taken down again.
  void RenumberDevices(std::uint64_t by) { renumbered_by_ = by; }
  // Called with the name before each open by name reaches the other file
  // system, after the calls that looked at it: another process may swap the
  // entry at that moment. A host error it returns fails the open, as the
  // system would (a file the user may not read, when the tests run as root).
  void BeforeOpening(std::function<int(std::string_view)> hook) { before_open_ = std::move(hook); }
  // Called with the name and the handle of each file CreateNew made, at
  // once: what another process that opens it then may see.
  void AfterCreating(std::function<void(std::string_view, Handle)> hook) {
    after_create_ = std::move(hook);
  }
  // Who every file opened through it was, as the other file system tells it
  // on the handle, in turn: what the program read, or could have, whatever
  // name it opened it by.
  const std::vector<FileId>& OpenedFiles() const { return opened_files_; }
  long TotalCalls() const { return total_calls_; }
  long Calls(Op op) const { return calls_[static_cast<std::size_t>(op)]; }
  bool Injected() const { return injected_; }
  const std::set<Handle>& OpenHandles() const { return open_; }

  bool Exists(std::string_view name) override { return inner_.Exists(name); }
  int Open(std::string_view name, Access access, Handle* out) override {
    if (const int e = Inject(Op::kOpen)) return e;
    if (const int e = BeforeOpen(name)) return e;
    return Opened(Op::kOpen, name, inner_.Open(name, access, out), *out);
  }
  // Counted and failed as an open.
  int OpenExactly(std::string_view name, const FileId* expected, Handle* out) override {
    if (const int e = Inject(Op::kOpen)) return e;
    if (const int e = BeforeOpen(name)) return e;
    if (expected == nullptr)
      return Opened(Op::kOpen, name, inner_.OpenExactly(name, nullptr, out), *out);
    FileId inner = *expected;
    inner.device -= renumbered_by_;
    return Opened(Op::kOpen, name, inner_.OpenExactly(name, &inner, out), *out);
  }
  int Size(Handle h, std::uint64_t* size) override {
    if (const int e = Inject(Op::kSize)) return e;
    Note(Op::kSize, h);
    return inner_.Size(h, size);
  }
  // A look at the open file, as Size is: counted and failed with it.
  int Permissions(Handle h, std::uint32_t* bits) override {
    if (const int e = Inject(Op::kSize)) return e;
    Note(Op::kSize, h);
    return inner_.Permissions(h, bits);
  }
  int ReadAt(Handle h, std::uint64_t offset, void* buf, std::size_t len,
             std::size_t* done) override {
    *done = 0;
    if (const int e = Inject(Op::kRead)) return e;
    Note(Op::kRead, h, offset);
    return inner_.ReadAt(h, offset, buf, len, done);
  }
  int WriteAt(Handle h, std::uint64_t offset, const void* buf, std::size_t len,
              std::size_t* done) override {
    *done = 0;
    if (const int e = Inject(Op::kWrite)) return e;
    Note(Op::kWrite, h, offset);
    if (Calls(Op::kWrite) == short_at_ && short_bytes_ < len) {
      injected_ = true;
      const int err = inner_.WriteAt(h, offset, buf, short_bytes_, done);
      return err != 0 ? err : short_error_;
    }
    return inner_.WriteAt(h, offset, buf, len, done);
  }
  int Truncate(Handle h, std::uint64_t size) override { return inner_.Truncate(h, size); }
  int Close(Handle h) override {
    // A failing close still releases the handle, as close(2) does, and so
    // does a process that is gone.
    open_.erase(h);
    Note(Op::kClose, h);
    opened_by_.erase(h);
    const int err = inner_.Close(h);
    if (const int e = Inject(Op::kClose)) return e;
    return err;
  }
  int CreateNew(std::string_view name, Handle* out, std::uint32_t permissions) override {
    if (const int e = Inject(Op::kCreate)) return e;
    const int err = inner_.CreateNew(name, out, permissions);
    if (err == 0 && after_create_) after_create_(name, *out);
    return Opened(Op::kCreate, name, err, *out);
  }
  int CreateTemporary(std::string_view name, Handle* out) override {
    if (const int e = Inject(Op::kCreate)) return e;
    return Opened(Op::kCreate, name, inner_.CreateTemporary(name, out), *out);
  }
  int Sync(Handle h) override {
    if (const int e = Inject(Op::kSync)) return e;
    Note(Op::kSync, h);
    return inner_.Sync(h);
  }
  int SyncFolder(std::string_view name) override {
    if (const int e = Inject(Op::kSync)) return e;
    NoteName(Op::kSync, name);
    return inner_.SyncFolder(name);
  }
  int Remove(std::string_view name) override {
    if (const int e = Inject(Op::kRemove)) return e;
    NoteName(Op::kRemove, name);
    return inner_.Remove(name);
  }
  int Rename(std::string_view from, std::string_view to) override {
    if (const int e = Inject(Op::kRename)) return e;
    NoteName(Op::kRename, std::string(from) + ">" + std::string(to));
    return inner_.Rename(from, to);
  }
  bool ExistsExactly(std::string_view name) override { return inner_.ExistsExactly(name); }
  std::string Resolve(std::string_view name) override { return inner_.Resolve(name); }
  std::optional<CaseTwins> FindCaseTwins(std::string_view name) override {
    return inner_.FindCaseTwins(name);
  }
  // Taking a file's identity counts as a size, as both are one look at the
  // file; deleting exactly one name as a remove; the lock as part of the
  // create or open it comes with.
  int Identify(Handle h, FileId* id) override {
    if (const int e = Inject(Op::kSize)) return e;
    Note(Op::kSize, h);
    return Renumbered(inner_.Identify(h, id), id);
  }
  int IdentifyEntry(std::string_view name, FileId* id) override {
    if (const int e = Inject(Op::kSize)) return e;
    NoteName(Op::kSize, name, kByName);
    return Renumbered(inner_.IdentifyEntry(name, id), id);
  }
  int RemoveExactly(std::string_view name, const FileId* expected) override {
    if (const int e = Inject(Op::kRemove)) return e;
    NoteName(Op::kRemove, name);
    if (expected == nullptr) return inner_.RemoveExactly(name, nullptr);
    FileId inner = *expected;
    inner.device -= renumbered_by_;
    return inner_.RemoveExactly(name, &inner);
  }
  // Not failed: a run whose outputs cannot get the log's group, nor lose
  // the group's bits, fails as a create that fails does.
  int KeepGroupOf(Handle made, Handle model, std::uint32_t group_bits) override {
    return inner_.KeepGroupOf(made, model, group_bits);
  }
  int CreateLocked(std::string_view name, Handle* out) override {
    if (const int e = Inject(Op::kCreate)) return e;
    return Opened(Op::kCreate, name, inner_.CreateLocked(name, out), *out);
  }
  int TryLock(Handle h, bool* taken) override {
    *taken = false;
    if (const int e = Inject(Op::kOpen)) return e;
    Note(Op::kOpen, h);
    return inner_.TryLock(h, taken);
  }
  bool SameFile(std::string_view a, std::string_view b) override { return inner_.SameFile(a, b); }
  std::optional<std::uint64_t> FreeSpace(std::string_view name) override {
    return free_space_ ? free_space_ : inner_.FreeSpace(name);
  }
  // What FreeSpace says from now on, whatever the disk holds.
  void SetFreeSpace(std::uint64_t bytes) { free_space_ = bytes; }

 private:
  // A call that opened or created `name`: written down, and the handle, if
  // it was given, kept as open.
  int Opened(Op op, std::string_view name, int err, Handle h) {
    NoteName(op, name);
    if (err != 0) return err;
    open_.insert(h);
    if (FileId id; inner_.Identify(h, &id) == 0) opened_files_.push_back(id);
    if (recording_) opened_by_[h] = recorded_.size() - 1;
    return 0;
  }
  void NoteName(Op op, std::string_view name, std::size_t open = 0) {
    if (recording_) recorded_.push_back({op, std::string(name), open});
  }
  void Note(Op op, Handle h, std::uint64_t offset = 0) {
    if (!recording_) return;
    const std::size_t open = opened_by_.at(h);
    recorded_.push_back({op, recorded_[open].name, open, offset});
  }

  int BeforeOpen(std::string_view name) {
    if (!before_open_) return 0;
    const int err = before_open_(name);
    if (err != 0) NoteName(Op::kOpen, name);
    return err;
  }

  int Renumbered(int err, FileId* id) const {
    if (err == 0) id->device += renumbered_by_;
    return err;
  }

  int Inject(Op op) {
    if (vanished_) return EIO;
    if (++total_calls_ == vanish_at_) {
      vanished_ = true;
      throw Vanished{};
    }
    if (before_call_) before_call_(op, total_calls_);
    const long n = ++calls_[static_cast<std::size_t>(op)];
    if (op == fail_op_ && n == fail_at_) {
      injected_ = true;
      if (fail_error_ == kOutOfMemory) throw std::bad_alloc();
      return fail_error_;
    }
    return 0;
  }

  FileSystem& inner_;
  std::optional<std::uint64_t> free_space_;
  std::array<long, kOps> calls_{};
  Op fail_op_ = Op::kOpen;
  long fail_at_ = 0;
  int fail_error_ = 0;
  bool injected_ = false;
  long short_at_ = 0;
  std::size_t short_bytes_ = 0;
  int short_error_ = 0;
  long total_calls_ = 0;
  long vanish_at_ = 0;
  std::uint64_t renumbered_by_ = 0;
  bool vanished_ = false;
  std::set<Handle> open_;
  std::function<void(Op, long)> before_call_;
  std::function<int(std::string_view)> before_open_;
  std::function<void(std::string_view, Handle)> after_create_;
  std::vector<FileId> opened_files_;
  bool recording_ = false;
  std::vector<Call> recorded_;
  std::map<Handle, std::size_t> opened_by_;  // the call that opened each handle
};

}  // namespace dupsweep::testing
