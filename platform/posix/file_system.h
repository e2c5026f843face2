// The file system through POSIX calls, and the case-blind resolution of names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace dupsweep {

// Resolves a name against the disk as the program expects: each component
// is replaced by the entry it names whatever the case, the entry spelled
// exactly as given first, else the only one whose capitals match;
// components that match nothing, or several entries, are kept as given, so
// a new file is created exactly as named.
std::string ResolveName(std::string_view name);
// The same for the folders on the way; the last component is kept exactly as
// given, so a new file gets exactly the name it was given.
std::string ResolveFolders(std::string_view name);

// The host file system through POSIX calls.
class PosixFileSystem final : public FileSystem {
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
  int KeepGroupOf(Handle made, Handle model, std::uint32_t group_bits) override;
  int CreateTemporary(std::string_view name, Handle* out) override;
  int Sync(Handle h) override;
  int SyncFolder(std::string_view name) override;
  int Remove(std::string_view name) override;
  int Rename(std::string_view from, std::string_view to) override;
  bool ExistsExactly(std::string_view name) override;
  std::string Resolve(std::string_view name) override;
  std::optional<CaseTwins> FindCaseTwins(std::string_view name) override;
  int Identify(Handle h, FileId* id) override;
  int IdentifyEntry(std::string_view name, FileId* id) override;
  int RemoveExactly(std::string_view name, const FileId* expected) override;
  int CreateLocked(std::string_view name, Handle* out) override;
  int TryLock(Handle h, bool* taken) override;
  bool SameFile(std::string_view a, std::string_view b) override;
  std::optional<std::uint64_t> FreeSpace(std::string_view name) override;
};

}  // namespace dupsweep
