// A file system held in memory, one flat folder, so that a fuzz input costs no disk access.
#pragma once

// A file system held in memory: one flat directory of files, enough for the
// record-file layer, so a fuzz input costs no disk access.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace dupsweep::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  bool Exists(std::string_view name) override { return files_.count(std::string(name)) != 0; }
  int Open(std::string_view name, Access access, Handle* out) override {
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return ENOENT;  // opening never creates
    return Adopt(it->second, access, out);
  }
  // It holds no links: only a file other than the one expected is refused.
  int OpenExactly(std::string_view name, const FileId* expected, Handle* out) override {
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return ENOENT;
    if (expected != nullptr && !IdOf(it->second).SameFile(*expected)) return ELOOP;
    return Adopt(it->second, Access::kReadOnly, out);
  }
  int Size(Handle h, std::uint64_t* size) override {
    const auto it = handles_.find(h);
    if (it == handles_.end()) return EBADF;
    *size = it->second.bytes->size();
    return 0;
  }
  int ReadAt(Handle h, std::uint64_t offset, void* buf, std::size_t len,
             std::size_t* done) override {
    *done = 0;
    const auto it = handles_.find(h);
    if (it == handles_.end() || it->second.access == Access::kWriteOnly) return EBADF;
    const std::vector<char>& bytes = *it->second.bytes;
    if (offset >= bytes.size()) return 0;
    *done = std::min<std::size_t>(len, bytes.size() - offset);
    std::memcpy(buf, bytes.data() + offset, *done);
    return 0;
  }
  int WriteAt(Handle h, std::uint64_t offset, const void* buf, std::size_t len,
              std::size_t* done) override {
    *done = 0;
    const auto it = handles_.find(h);
    if (it == handles_.end() || it->second.access == Access::kReadOnly) return EBADF;
    std::vector<char>& bytes = *it->second.bytes;
    if (bytes.size() < offset + len) bytes.resize(offset + len, '\0');
    std::memcpy(bytes.data() + offset, buf, len);
    *done = len;
    return 0;
  }
  int Truncate(Handle h, std::uint64_t size) override {
    const auto it = handles_.find(h);
    if (it == handles_.end() || it->second.access == Access::kReadOnly) return EBADF;
    it->second.bytes->resize(size);
    return 0;
  }
  int Close(Handle h) override { return handles_.erase(h) == 1 ? 0 : EBADF; }
  int Permissions(Handle h, std::uint32_t* bits) override {
    if (handles_.count(h) == 0) return EBADF;
    *bits = 0644;
    return 0;
  }
  int CreateNew(std::string_view name, Handle* out, std::uint32_t) override {
    if (Exists(name)) return EEXIST;
    return Adopt(files_[std::string(name)], Access::kReadWrite, out);
  }
  int Sync(Handle h) override { return handles_.count(h) == 1 ? 0 : EBADF; }
  int SyncFolder(std::string_view) override { return 0; }
  // The program never deletes or renames a file that is open.
  int Remove(std::string_view name) override {
    return files_.erase(std::string(name)) == 1 ? 0 : ENOENT;
  }
  int Rename(std::string_view from, std::string_view to) override {
    const auto it = files_.find(std::string(from));
    if (it == files_.end()) return ENOENT;
    if (files_.count(std::string(to)) != 0) return EEXIST;
    // The node moves whole, so the file keeps its bytes' place: its number.
    auto node = files_.extract(it);
    node.key() = std::string(to);
    files_.insert(std::move(node));
    return 0;
  }
  bool ExistsExactly(std::string_view name) override { return Exists(name); }
  std::string Resolve(std::string_view name) override { return std::string(name); }
  bool SameFile(std::string_view a, std::string_view b) override { return a == b && Exists(a); }
  // A file's number is where its bytes live; nothing else shares the memory.
  int Identify(Handle h, FileId* id) override {
    const auto it = handles_.find(h);
    if (it == handles_.end()) return EBADF;
    *id = IdOf(*it->second.bytes);
    return 0;
  }
  int IdentifyEntry(std::string_view name, FileId* id) override {
    const auto it = files_.find(std::string(name));
    if (it == files_.end()) return ENOENT;
    *id = IdOf(it->second);
    return 0;
  }
  int RemoveExactly(std::string_view name, const FileId* expected) override {
    FileId entry;
    if (const int err = IdentifyEntry(name, &entry); err != 0) return err;
    if (expected != nullptr && !entry.SameFile(*expected)) return EEXIST;
    return Remove(name);
  }
  int CreateLocked(std::string_view name, Handle* out) override {
    return CreateNew(name, out, 0600);
  }
  int TryLock(Handle h, bool* taken) override {
    *taken = handles_.count(h) == 1;
    return *taken ? 0 : EBADF;
  }

  const std::vector<char>& Bytes(const std::string& name) { return files_[name]; }
  std::size_t OpenHandles() const { return handles_.size(); }

 private:
  int Adopt(std::vector<char>& bytes, Access access, Handle* out) {
    *out = Handle::OfNumber(next_handle_++);
    handles_[*out] = {&bytes, access};
    return 0;
  }

  static FileId IdOf(const std::vector<char>& bytes) {
    FileId id;
    id.inode = reinterpret_cast<std::uintptr_t>(&bytes);
    id.size = bytes.size();
    id.regular = true;
    id.owned_by_runner = true;
    id.owner_known = true;
    return id;
  }
  struct OpenFile {
    std::vector<char>* bytes;  // map nodes stay where they are
    Access access;
  };
  std::map<std::string, std::vector<char>> files_;
  std::map<Handle, OpenFile> handles_;
  std::uint32_t next_handle_ = 1;
};

}  // namespace dupsweep::testing
