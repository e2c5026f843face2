// The file system through Windows' wide-character calls, case folded by the system.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace dupsweep {

// The Windows file system through its wide-character calls. Host errors are
// Win32 error codes. Names are UTF-8, with "\" or "/" between components;
// the file system itself folds case, a read-only file is one with
// FILE_ATTRIBUTE_READONLY, and hidden and system files are left alone as DOS
// left them: they are not found, not matched and not deleted. Wildcards match
// by the program's own rule, as on every system. A name that differs from an
// entry's only in letter case is that entry: there are no case twins.
class Win32FileSystem final : public FileSystem {
 public:
  bool Exists(std::string_view name) override;
  int Open(std::string_view name, Access access, Handle* out) override;
  int OpenExactly(std::string_view name, const FileId* expected, Handle* out) override;
  int Size(Handle h, std::uint64_t* size) override;
  int Permissions(Handle h, std::uint32_t* bits) override;
  int ReadAt(Handle h, std::uint64_t offset, void* buf, std::size_t len,
             std::size_t* done) override;
  int WriteAt(Handle h, std::uint64_t offset, const void* buf, std::size_t len,
              std::size_t* done) override;
  int Truncate(Handle h, std::uint64_t size) override;
  int Close(Handle h) override;
  int CreateNew(std::string_view name, Handle* out, std::uint32_t permissions) override;
  int CreateTemporary(std::string_view name, Handle* out) override;
  int Sync(Handle h) override;
  int SyncFolder(std::string_view name) override;
  int Remove(std::string_view name) override;
  int Rename(std::string_view from, std::string_view to) override;
  bool ExistsExactly(std::string_view name) override;
  std::string Resolve(std::string_view name) override;
  int Identify(Handle h, FileId* id) override;
  int IdentifyEntry(std::string_view name, FileId* id) override;
  int RemoveExactly(std::string_view name, const FileId* expected) override;
  int CreateLocked(std::string_view name, Handle* out) override;
  int TryLock(Handle h, bool* taken) override;
  bool SameFile(std::string_view a, std::string_view b) override;
  std::optional<std::uint64_t> FreeSpace(std::string_view name) override;

 private:
  // The volume each open file was found on when it was first looked at.
  // Some hosts (Wine) no longer tell a handle's volume once the file has
  // been renamed; a file never moves to another volume while it is open.
  std::map<NativeFile, std::uint64_t> volume_of_;
};

}  // namespace dupsweep
