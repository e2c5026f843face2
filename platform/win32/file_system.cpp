// The file system through Windows' wide calls: hidden and system files left alone.
#include "platform/win32/file_system.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/wildcard_entries.h"
#include "platform/win32/text.h"
#include "rules/wildcard.h"

namespace dupsweep {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;
constexpr DWORD kLeftAlone = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct SplitName {
  std::string directory;  // "" for the current directory, else ends in a separator or ":"
  std::string last;
};

SplitName Split(std::string_view name) {
  const auto cut = name.find_last_of("\\/:");
  if (cut == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, cut + 1)), std::string(name.substr(cut + 1))};
}

// The handle the interface carries is the kernel's own.
static_assert(std::is_same_v<HANDLE, NativeFile>);

DWORD Attributes(const std::string& name) {
  return GetFileAttributesW(win32::Widen(name).c_str());
}

bool IsDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IdentifyByName(const std::string& name, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE handle = CreateFileW(win32::Widen(name).c_str(), 0, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return known;
}

// A link (a reparse point) that leads nowhere is an entry, but no file.
bool LeadsToFile(const std::string& name, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  BY_HANDLE_FILE_INFORMATION info{};
  return IdentifyByName(name, &info);
}

// The entries of a folder, without "." and ".." and without hidden and
// system entries, which DOS left alone.
std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = win32::Widen(folder) + L"*";
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    FolderEntry entry{win32::Narrow(found.cFileName)};
    if (entry.name == "." || entry.name == ".." || (found.dwFileAttributes & kLeftAlone) != 0) {
      continue;
    }
    entry.leads_to_file = LeadsToFile(folder + entry.name, found.dwFileAttributes);
    entry.ordinary = !IsDirectory(found.dwFileAttributes);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

// Windows reports a missing folder and a file standing where a folder should
// be alike, as path not found; POSIX tells them apart (ENOENT, ENOTDIR). So
// does this, so that a name gets the same error number on both systems.
int NameError(const std::string& name, DWORD error) {
  if (error != ERROR_PATH_NOT_FOUND) return static_cast<int>(error);
  for (auto cut = name.find_first_of("\\/"); cut != std::string::npos;
       cut = name.find_first_of("\\/", cut + 1)) {
    if (cut == 0) continue;  // the root
    const DWORD attributes = Attributes(name.substr(0, cut));
    if (attributes == kNoAttributes) return ERROR_FILE_NOT_FOUND;
    if (!IsDirectory(attributes)) return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_FILE_NOT_FOUND;
}

int LastNameError(const std::string& name) {
  return NameError(name, GetLastError());
}

int RemoveOne(const std::string& name) {
  const DWORD attributes = Attributes(name);
  if (attributes == kNoAttributes) return LastNameError(name);
  // Only ordinary files are deleted.
  if (IsDirectory(attributes) || (attributes & kLeftAlone) != 0) return ERROR_FILE_NOT_FOUND;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
  return DeleteFileW(win32::Widen(name).c_str()) ? 0 : LastNameError(name);
}

constexpr FolderPrimitives kFolders{ListFolder, RemoveOne, ERROR_FILE_NOT_FOUND};

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// One transfer is at most this long, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

DWORD Chunk(std::size_t left) {
  return static_cast<DWORD>(left < kMaxTransfer ? left : kMaxTransfer);
}

FileSystem::FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileSystem::FileId id;
  id.device = info.dwVolumeSerialNumber;
  // NTFS keeps a sequence number in the file index's top bits, so the index
  // of a deleted file given to a new one is another number: no birth time
  // is needed to tell them apart (born_ns stays unknown).
  id.inode = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  id.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  const std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                              info.ftLastWriteTime.dwLowDateTime;
  id.mtime_ns = static_cast<std::int64_t>(ticks) * 100;
  id.regular = (info.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | kLeftAlone)) == 0;
  id.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Its owner and who else may write it are asked for apart, on the handle
  // (OwnedByRunner, WritableByOthers).
  id.owned_by_runner = false;
  id.writable_by_others = false;
  return id;
}

// Whether the file open as `handle` belongs to whoever runs the program: its
// owner is the process's user, or the owner the process gives the files it
// creates (the administrators' group, for an elevated administrator). A
// file system that keeps no owners (FAT) lets every user write every file,
// and has no owner to tell: then it is taken as the runner's.
bool OwnedByRunner(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool owned = owner == nullptr;
  HANDLE token = nullptr;
  if (!owned && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(TOKEN_USER) char user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    alignas(TOKEN_OWNER) char creator[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)];
    DWORD length = 0;
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &length)) {
      owned = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user)->User.Sid) != 0;
    }
    if (!owned && GetTokenInformation(token, TokenOwner, creator, sizeof creator, &length)) {
      owned = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(creator)->Owner) != 0;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return owned;
}

// The rights that let a holder change a file or take it away: its data, its
// extended attributes, the file itself, its access list or its owner.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | DELETE |
                                      WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Whether `sid` is one that may change any file anyway: the system's own
// account, or the administrators' group.
bool TrustedAnyway(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    alignas(SID) char known[SECURITY_MAX_SID_SIZE];
    DWORD length = sizeof known;
    if (CreateWellKnownSid(type, nullptr, known, &length) && EqualSid(sid, known)) return true;
  }
  return false;
}

// Whether the access list of the file open as `handle` lets anyone but its
// owner, the system and the administrators change it or delete it: an entry
// that allows any of those rights to another account or group (everyone,
// the users) and applies to the file itself. Entries that deny rights are not
// weighed: a file that one entry opens to others counts as open to them. A
// file with no access list at all is open to everyone; one whose list cannot
// be read is taken as open too.
bool WritableByOthers(HANDLE handle) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool writable = list == nullptr;
  for (DWORD i = 0; !writable && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) {
      writable = true;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what the folder makes
    // The callback entries lay out their rights and account as the plain ones do.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    const PSID sid = &allowed->SidStart;
    if ((allowed->Mask & kChangeRights) == 0) continue;
    if (owner != nullptr && EqualSid(sid, owner)) continue;
    writable = !TrustedAnyway(sid);
  }
  LocalFree(descriptor);
  return writable;
}

// Security attributes that give a new file an access list of its own, not
// handed down by its folder: only the user who runs the program may do
// anything with it. Without them (when the user cannot be told) the file
// takes its folder's list.
class OwnerOnlyAttributes {
 public:
  OwnerOnlyAttributes() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD length = 0;
    const bool known = GetTokenInformation(token, TokenUser, user_, sizeof user_, &length) != 0;
    CloseHandle(token);
    if (!known) return;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user_)->User.Sid;
    if (!InitializeAcl(reinterpret_cast<PACL>(list_), sizeof list_, ACL_REVISION) ||
        !AddAccessAllowedAce(reinterpret_cast<PACL>(list_), ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(list_), FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    ready_ = true;
  }
  SECURITY_ATTRIBUTES* get() { return ready_ ? &attributes_ : nullptr; }

 private:
  alignas(TOKEN_USER) char user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  alignas(ACL) char list_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

// The lock of a run record: one byte far beyond anything a record holds, so
// that it keeps out other runs' locks and never their reads.
constexpr DWORD kLockOffsetHigh = 0x40000000;

int LockRecord(HANDLE handle, bool* taken) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  *taken = false;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    *taken = true;
    return 0;
  }
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 0 : static_cast<int>(error);
}

}  // namespace

bool Win32FileSystem::Exists(std::string_view name) {
  if (name.empty()) return false;
  const SplitName split = Split(name);
  if (HasWildcard(split.last)) return AnyEntryMatches(kFolders, split.directory, split.last);
  const std::string path(name);
  const DWORD attributes = Attributes(path);
  return attributes != kNoAttributes && (attributes & kLeftAlone) == 0 &&
         LeadsToFile(path, attributes);
}

int Win32FileSystem::Open(std::string_view name, Access access, Handle* out) {
  const std::string path(name);
  // The attributes decide, not the rights of whoever runs the program (an
  // administrator, or root under Wine, may write a read-only file).
  const DWORD attributes = Attributes(path);
  if (attributes == kNoAttributes) return LastNameError(path);
  if (IsDirectory(attributes)) return ERROR_ACCESS_DENIED;
  if (access != Access::kReadOnly && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  DWORD desired = GENERIC_READ | GENERIC_WRITE;
  if (access == Access::kWriteOnly) desired = GENERIC_WRITE;
  if (access == Access::kReadOnly) desired = GENERIC_READ;
  // OPEN_EXISTING: opening to read never creates a file, also not at the
  // far end of a link that leads nowhere.
  const HANDLE handle = CreateFileW(win32::Widen(path).c_str(), desired, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastNameError(path);
  // A device (CON, NUL, a port) is no file of records.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return ERROR_ACCESS_DENIED;
  }
  *out = Handle{handle};
  return 0;
}

int Win32FileSystem::OpenExactly(std::string_view name, const FileId* expected, Handle* out) {
  const std::string path(name);
  if (path.empty() || HasWildcard(Split(path).last)) return ERROR_FILE_NOT_FOUND;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link or a junction is opened as itself,
  // never followed; without FILE_FLAG_BACKUP_SEMANTICS a folder is not
  // opened at all.
  const HANDLE handle =
      CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int err = LastNameError(path);
    const DWORD attributes = Attributes(path);
    if (attributes != kNoAttributes && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ERROR_CANT_RESOLVE_FILENAME;
    }
    return err;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  int err = 0;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    err = ERROR_ACCESS_DENIED;  // a device (CON, NUL, a port) is no file of records
  } else if (!GetFileInformationByHandle(handle, &info)) {
    err = static_cast<int>(GetLastError());
  } else if (const FileId id = IdOf(info);
             id.link || (expected != nullptr && !id.SameFile(*expected))) {
    err = ERROR_CANT_RESOLVE_FILENAME;
  } else if (IsDirectory(info.dwFileAttributes) || !id.regular) {
    err = ERROR_ACCESS_DENIED;
  }
  if (err != 0) {
    CloseHandle(handle);
    return err;
  }
  *out = Handle{handle};
  return 0;
}

int Win32FileSystem::Size(Handle h, std::uint64_t* size) {
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(h.native, &length)) return static_cast<int>(GetLastError());
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return 0;
}

int Win32FileSystem::Permissions(Handle h, std::uint32_t* bits) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.native, &info)) return static_cast<int>(GetLastError());
  *bits = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return 0;
}

int Win32FileSystem::ReadAt(Handle h, std::uint64_t offset, void* buf, std::size_t len,
                            std::size_t* done) {
  auto* p = static_cast<char*>(buf);
  *done = 0;
  while (*done < len) {
    OVERLAPPED position = At(offset + *done);
    DWORD got = 0;
    if (!ReadFile(h.native, p + *done, Chunk(len - *done), &got, &position)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return static_cast<int>(error);
    }
    if (got == 0) break;  // end of file
    *done += got;
  }
  return 0;
}

int Win32FileSystem::WriteAt(Handle h, std::uint64_t offset, const void* buf, std::size_t len,
                             std::size_t* done) {
  const auto* p = static_cast<const char*>(buf);
  *done = 0;
  while (*done < len) {
    OVERLAPPED position = At(offset + *done);
    DWORD put = 0;
    if (!WriteFile(h.native, p + *done, Chunk(len - *done), &put, &position)) {
      return static_cast<int>(GetLastError());
    }
    if (put == 0) return ERROR_DISK_FULL;
    *done += put;
  }
  return 0;
}

int Win32FileSystem::Truncate(Handle h, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(h.native, FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : static_cast<int>(GetLastError());
}

int Win32FileSystem::Close(Handle h) {
  volume_of_.erase(h.native);
  return CloseHandle(h.native) ? 0 : static_cast<int>(GetLastError());
}

// A new file takes its rights from its folder, as the log did: Windows has no
// permission bits to narrow.
int Win32FileSystem::CreateNew(std::string_view name, Handle* out, std::uint32_t) {
  const std::string path(name);
  const HANDLE handle = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastNameError(path);
  *out = Handle{handle};
  return 0;
}

int Win32FileSystem::CreateTemporary(std::string_view name, Handle* out) {
  const std::string path(name);
  // The system deletes the file when its handle is closed, also when it
  // closes the handles of a process that was ended. CREATE_NEW refuses any
  // entry of the name, a link too.
  OwnerOnlyAttributes owner_only;
  const HANDLE handle = CreateFileW(
      win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, owner_only.get(),
      CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastNameError(path);
  *out = Handle{handle};
  return 0;
}

int Win32FileSystem::Sync(Handle h) {
  return FlushFileBuffers(h.native) ? 0 : static_cast<int>(GetLastError());
}

// Windows lets no ordinary program flush a folder (it takes the backup
// right); its file systems keep their folders in a journal, so a creation or
// a rename in one outlives a crash once the file's own data has been flushed.
int Win32FileSystem::SyncFolder(std::string_view) {
  return 0;
}

bool Win32FileSystem::ExistsExactly(std::string_view name) {
  // The file system folds case itself: there is no other spelling to miss.
  return !name.empty() && Attributes(std::string(name)) != kNoAttributes;
}

std::string Win32FileSystem::Resolve(std::string_view name) {
  const std::string path(name);
  if (Attributes(path) == kNoAttributes) return path;
  std::string resolved;
  std::size_t start = 0;
  while (true) {
    const auto cut = path.find_first_of("\\/", start);
    std::string component = path.substr(start, cut == std::string::npos ? cut : cut - start);
    if (!component.empty() && component != "." && component != ".." && component.back() != ':' &&
        !HasWildcard(component)) {
      WIN32_FIND_DATAW entry;
      const HANDLE search = FindFirstFileW(win32::Widen(resolved + component).c_str(), &entry);
      if (search != INVALID_HANDLE_VALUE) {
        component = win32::Narrow(entry.cFileName);  // as the folder spells it
        FindClose(search);
      }
    }
    resolved += component;
    if (cut == std::string::npos) return resolved;
    resolved += path[cut];
    start = cut + 1;
  }
}

int Win32FileSystem::Remove(std::string_view name) {
  const SplitName split = Split(name);
  return RemoveMatchingEntries(kFolders, split.directory, split.last);
}

int Win32FileSystem::Rename(std::string_view from, std::string_view to) {
  const std::string source(from), target(to);
  if (Attributes(source) == kNoAttributes) return ERROR_FILE_NOT_FOUND;
  if (Attributes(target) != kNoAttributes) return ERROR_ALREADY_EXISTS;
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused, and
  // without MOVEFILE_COPY_ALLOWED so is another drive.
  return MoveFileExW(win32::Widen(source).c_str(), win32::Widen(target).c_str(), 0)
             ? 0
             : LastNameError(target);
}

int Win32FileSystem::Identify(Handle h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.native, &info)) return static_cast<int>(GetLastError());
  *id = IdOf(info);
  id->owned_by_runner = OwnedByRunner(h.native);
  id->owner_known = true;
  id->writable_by_others = WritableByOthers(h.native);
  const auto known = volume_of_.find(h.native);
  if (known == volume_of_.end()) {
    volume_of_.emplace(h.native, id->device);
  } else if (id->device == 0) {
    id->device = known->second;
  }
  return 0;
}

int Win32FileSystem::IdentifyEntry(std::string_view name, FileId* id) {
  const std::string path(name);
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  // The entry itself: a link or junction is not followed.
  const HANDLE handle =
      CreateFileW(win32::Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastNameError(path);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!known) return static_cast<int>(error);
  *id = IdOf(info);
  return 0;
}

int Win32FileSystem::RemoveExactly(std::string_view name, const FileId* expected) {
  const std::string path(name);
  if (path.empty() || HasWildcard(Split(path).last)) return ERROR_FILE_NOT_FOUND;
  FileId entry;
  if (const int err = IdentifyEntry(path, &entry); err != 0) return err;
  if (!entry.regular) return ERROR_FILE_NOT_FOUND;
  if (expected != nullptr && !entry.SameFile(*expected)) return ERROR_ALREADY_EXISTS;
  if ((Attributes(path) & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
  return DeleteFileW(win32::Widen(path).c_str()) ? 0 : LastNameError(path);
}

int Win32FileSystem::CreateLocked(std::string_view name, Handle* out) {
  const std::string path(name);
  // The record is the user's alone, as its POSIX twin is (mode 0600), so that
  // a folder whose list lets others write what is made in it does not make
  // the record one that recovery refuses. CREATE_NEW refuses any entry of the
  // name, a link too.
  OwnerOnlyAttributes owner_only;
  const HANDLE handle =
      CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                  owner_only.get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastNameError(path);
  bool taken = false;
  int err = LockRecord(handle, &taken);
  FileId held, entry;
  if (err == 0 && !taken) err = ERROR_LOCK_VIOLATION;
  if (err == 0 && (Identify(Handle{handle}, &held) != 0 || IdentifyEntry(path, &entry) != 0 ||
                   !held.SameFile(entry))) {
    err = ERROR_LOCK_VIOLATION;  // another run took the new file for its own
  }
  if (err != 0) {
    volume_of_.erase(handle);
    CloseHandle(handle);
    return err;
  }
  *out = Handle{handle};
  return 0;
}

int Win32FileSystem::TryLock(Handle h, bool* taken) {
  return LockRecord(h.native, taken);
}

bool Win32FileSystem::SameFile(std::string_view a, std::string_view b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!IdentifyByName(std::string(a), &ia) || !IdentifyByName(std::string(b), &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::uint64_t> Win32FileSystem::FreeSpace(std::string_view name) {
  const std::string text(name);
  const std::size_t cut = text.find_last_of("\\/:");
  std::string folder = cut == std::string::npos ? "." : text.substr(0, cut + 1);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(win32::Widen(folder).c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

}  // namespace dupsweep
