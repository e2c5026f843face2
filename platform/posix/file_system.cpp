// The file system through POSIX calls: names resolved whatever their case, new files O_EXCL.
#include "platform/posix/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/wildcard_entries.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {
namespace {

struct SplitName {
  std::string directory;  // "" for the current directory, else ends in "/"
  std::string last;
};

SplitName Split(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(name)};
  return {std::string(name.substr(0, slash + 1)), std::string(name.substr(slash + 1))};
}

std::string DirectoryForListing(const std::string& directory) {
  return directory.empty() ? std::string(".") : directory;
}

// What `entry` of `directory` leads to, as stat tells it (a link is
// followed); the type the listing gave spares the look where it can.
void Kind(const std::string& directory, unsigned char type, FolderEntry& entry) {
  if (type == DT_REG || type == DT_DIR) {
    entry.leads_to_file = true;
    entry.ordinary = type == DT_REG;
    return;
  }
  struct stat st;
  if (stat((directory + entry.name).c_str(), &st) != 0) return;
  entry.leads_to_file = true;
  entry.ordinary = S_ISREG(st.st_mode);
}

// The entries of a directory in byte order, without "." and ".."; with
// `kinds`, what each leads to.
std::vector<FolderEntry> ReadFolder(const std::string& directory, bool kinds) {
  std::vector<FolderEntry> entries;
  DIR* dir = opendir(DirectoryForListing(directory).c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view n = entry->d_name;
    if (n == "." || n == "..") continue;
    entries.push_back(FolderEntry{std::string(n)});
    if (kinds) Kind(directory, entry->d_type, entries.back());
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::vector<FolderEntry> ListFolder(const std::string& directory) {
  return ReadFolder(directory, true);
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Whether the name leads to something: a link that leads nowhere is an
// entry, but no file.
bool LeadsToFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The entries of `directory` that `component` stands for whatever the case,
// in byte order, when none is spelled exactly as it is.
std::vector<std::string> CaseMatches(const std::string& directory, const std::string& component) {
  std::vector<std::string> matches;
  if (component.empty() || component == "." || component == ".." ||
      EntryExists(directory + component)) {
    return matches;
  }
  const std::string upper = UpperCase(component);
  for (const FolderEntry& entry : ReadFolder(directory, false)) {
    if (UpperCase(entry.name) == upper) matches.push_back(entry.name);
  }
  return matches;
}

// The entry of `directory` that `component` stands for, or the component
// itself when none matches. Of entries that differ only in case, the one
// spelled as given wins; where none is, the only one that matches whatever
// the case. Several that match are none: no rule could tell which one was
// meant that another user could not meet by adding one (a name in capitals,
// one first in byte order).
std::string ResolveComponent(const std::string& directory, const std::string& component) {
  const std::vector<std::string> matches = CaseMatches(directory, component);
  return matches.size() == 1 ? matches.front() : component;
}

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0;
}

int RemoveOne(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return ENOENT;  // only ordinary files are deleted
  if (IsReadOnly(st)) return EACCES;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

constexpr FolderPrimitives kFolders{ListFolder, RemoveOne, ENOENT};

FileSystem::FileId IdOf(const struct stat& st) {
  FileSystem::FileId id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.regular = S_ISREG(st.st_mode);
  id.link = S_ISLNK(st.st_mode);
  id.owned_by_runner = st.st_uid == geteuid();
  id.owner_known = true;
  id.writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return id;
}

// Who the file at `path` from `dir` is (with AT_EMPTY_PATH and an empty
// path: the open file `dir`), when it was made included where the file
// system keeps that, all in one look.
int IdentifyAt(int dir, const char* path, int flags, FileSystem::FileId* id) {
  struct statx sx {};
  if (statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    if (errno != ENOSYS) return errno;
    struct stat st;  // a kernel without statx: no birth time
    if (fstatat(dir, path, &st, flags) != 0) return errno;
    *id = IdOf(st);
    return 0;
  }
  struct stat st {};
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = static_cast<ino_t>(sx.stx_ino);
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
  st.st_mtim.tv_nsec = sx.stx_mtime.tv_nsec;
  st.st_mode = sx.stx_mode;
  st.st_uid = sx.stx_uid;
  *id = IdOf(st);
  if ((sx.stx_mask & STATX_BTIME) != 0) {
    id->born_ns = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1000000000 +
                  static_cast<std::int64_t>(sx.stx_btime.tv_nsec);
  }
  return 0;
}

// Opens the file at `path` with `flags` once a look at it that opens
// nothing (O_PATH: no FIFO waits for a writer, no device acts; with
// O_NOFOLLOW in `look`, a link is the link itself) found it fit: `fit` gives
// 0, or the host error it is refused with. The very file looked at is then
// opened through the look's own descriptor, so nothing swapped in under the
// name meanwhile is ever opened. Without /proc to reopen it through, it is
// opened by name, never waiting (O_NONBLOCK), and kept only when the
// descriptor is the file looked at.
template <typename Fit>
int OpenLookedAt(const std::string& path, int look, int flags, const Fit& fit, int* out) {
  const int at = open(path.c_str(), O_PATH | O_CLOEXEC | look);
  if (at < 0) return errno;
  struct stat st;
  FileSystem::FileId seen;
  int err = fstat(at, &st) == 0 ? IdentifyAt(at, "", AT_EMPTY_PATH, &seen) : errno;
  if (err == 0) err = fit(st, seen);
  int fd = -1;
  if (err == 0) {
    flags |= O_CLOEXEC | O_NOCTTY;
    fd = open(("/proc/self/fd/" + std::to_string(at)).c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), flags | look | O_NONBLOCK);
      FileSystem::FileId opened;
      if (fd >= 0 && (IdentifyAt(fd, "", AT_EMPTY_PATH, &opened) != 0 || !opened.regular ||
                      !opened.SameFile(seen))) {
        close(fd);
        fd = -1;
        errno = ELOOP;
      }
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) err = errno;
  }
  close(at);
  if (err == 0) *out = fd;
  return err;
}

}  // namespace

// The folders on the way resolved, the last component exactly as given.
std::string ResolveFolders(std::string_view name) {
  const SplitName split = Split(name);
  if (split.directory.empty()) return split.last;
  return ResolveName(std::string_view(split.directory).substr(0, split.directory.size() - 1)) +
         "/" + split.last;
}

std::string ResolveName(std::string_view name) {
  std::string resolved;
  std::size_t start = 0;
  while (true) {
    const auto slash = name.find('/', start);
    const std::string component(name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    resolved += ResolveComponent(resolved, component);
    if (slash == std::string_view::npos) break;
    resolved += '/';
    start = slash + 1;
  }
  return resolved;
}

std::optional<FileSystem::CaseTwins> PosixFileSystem::FindCaseTwins(std::string_view name) {
  std::string resolved;
  std::size_t start = 0;
  while (true) {
    const auto slash = name.find('/', start);
    const std::string_view component = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::vector<std::string> matches = CaseMatches(resolved, std::string(component));
    if (matches.size() > 1) {
      return CaseTwins{std::string(name.substr(0, start + component.size())), std::move(matches)};
    }
    resolved += matches.empty() ? std::string(component) : matches.front();
    if (slash == std::string_view::npos) return std::nullopt;
    resolved += '/';
    start = slash + 1;
  }
}

bool PosixFileSystem::Exists(std::string_view name) {
  if (name.empty()) return false;
  const std::string resolved = ResolveName(name);
  const SplitName split = Split(resolved);
  if (HasWildcard(split.last)) return AnyEntryMatches(kFolders, split.directory, split.last);
  return LeadsToFile(resolved);
}

int PosixFileSystem::Open(std::string_view name, Access access, Handle* out) {
  int flags = O_RDONLY;
  if (access == Access::kReadWrite) flags = O_RDWR;
  if (access == Access::kWriteOnly) flags = O_WRONLY;
  // Never O_CREAT: a link that leads nowhere, planted where a file is to be
  // read, would have its target created, wherever it points.
  return OpenLookedAt(
      ResolveName(name), 0, flags,
      [access](const struct stat& st, const FileId&) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return EACCES;
        if (access != Access::kReadOnly && IsReadOnly(st)) return EACCES;
        return 0;
      },
      &out->native);
}

int PosixFileSystem::OpenExactly(std::string_view name, const FileId* expected, Handle* out) {
  if (name.empty()) return ENOENT;
  return OpenLookedAt(
      ResolveFolders(name), O_NOFOLLOW, O_RDONLY,
      [expected](const struct stat& st, const FileId& id) {
        if (S_ISLNK(st.st_mode)) return ELOOP;
        if (expected != nullptr && !id.SameFile(*expected)) return ELOOP;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        return S_ISREG(st.st_mode) ? 0 : EACCES;
      },
      &out->native);
}

int PosixFileSystem::Size(Handle h, std::uint64_t* size) {
  struct stat st;
  if (fstat(h.native, &st) != 0) return errno;
  *size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int PosixFileSystem::Permissions(Handle h, std::uint32_t* bits) {
  struct stat st;
  if (fstat(h.native, &st) != 0) return errno;
  *bits = static_cast<std::uint32_t>(st.st_mode & 07777);
  return 0;
}

int PosixFileSystem::ReadAt(Handle h, std::uint64_t offset, void* buf, std::size_t len,
                            std::size_t* done) {
  auto* p = static_cast<char*>(buf);
  *done = 0;
  while (*done < len) {
    const ssize_t n = pread(h.native, p + *done, len - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // end of file
    *done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileSystem::WriteAt(Handle h, std::uint64_t offset, const void* buf, std::size_t len,
                             std::size_t* done) {
  const auto* p = static_cast<const char*>(buf);
  *done = 0;
  while (*done < len) {
    const ssize_t n = pwrite(h.native, p + *done, len - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    *done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PosixFileSystem::Truncate(Handle h, std::uint64_t size) {
  return ftruncate(h.native, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int PosixFileSystem::Close(Handle h) {
  return close(h.native) == 0 ? 0 : errno;
}

int PosixFileSystem::CreateNew(std::string_view name, Handle* out, std::uint32_t permissions) {
  // O_EXCL: an entry of the name, a link included, is never opened.
  const int fd =
      open(ResolveFolders(name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY,
           static_cast<mode_t>(permissions & 0777));
  if (fd < 0) return errno;
  out->native = fd;
  return 0;
}

namespace {

// The process's file-creation mask, read without changing it (umask would
// set it for a moment for every thread); where the system does not tell,
// the mask that keeps every group bit away.
mode_t CreationMask() {
  mode_t mask = 077;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(status);
  }
  return mask;
}

}  // namespace

int PosixFileSystem::KeepGroupOf(Handle made, Handle model, std::uint32_t group_bits) {
  struct stat was, is;
  if (fstat(model.native, &was) != 0 || fstat(made.native, &is) != 0) return errno;
  if (is.st_gid != was.st_gid && fchown(made.native, static_cast<uid_t>(-1), was.st_gid) != 0) {
    return 0;  // not in that group: the file stays without group bits
  }
  const mode_t bits = static_cast<mode_t>(group_bits) & 070 & ~CreationMask();
  if (bits == 0) return 0;
  return fchmod(made.native, (is.st_mode & 07777) | bits) == 0 ? 0 : errno;
}

int PosixFileSystem::CreateTemporary(std::string_view name, Handle* out) {
#ifdef O_TMPFILE
  // A file of no name in the folder: nothing of it is left once it is
  // closed, however the process ends.
  const std::string folder = DirectoryForListing(Split(ResolveFolders(name)).directory);
  const int fd = open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    out->native = fd;
    return 0;
  }
  // A file system that keeps no file without a name: named for a moment.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
  return FileSystem::CreateTemporary(name, out);
}

int PosixFileSystem::Sync(Handle h) {
  return fsync(h.native) == 0 ? 0 : errno;
}

int PosixFileSystem::SyncFolder(std::string_view name) {
  const std::string folder = DirectoryForListing(Split(ResolveFolders(name)).directory);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

int PosixFileSystem::Remove(std::string_view name) {
  const SplitName split = Split(ResolveName(name));
  return RemoveMatchingEntries(kFolders, split.directory, split.last);
}

int PosixFileSystem::Rename(std::string_view from, std::string_view to) {
  const std::string source = ResolveName(from);
  const std::string target = ResolveFolders(to);
  if (!EntryExists(source)) return ENOENT;
  if (EntryExists(target)) return EEXIST;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: the look above must do.
  return rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
}

bool PosixFileSystem::ExistsExactly(std::string_view name) {
  return !name.empty() && EntryExists(ResolveFolders(name));
}

std::string PosixFileSystem::Resolve(std::string_view name) {
  return ResolveName(name);
}

int PosixFileSystem::Identify(Handle h, FileId* id) {
  return IdentifyAt(h.native, "", AT_EMPTY_PATH, id);
}

int PosixFileSystem::IdentifyEntry(std::string_view name, FileId* id) {
  if (name.empty()) return ENOENT;
  return IdentifyAt(AT_FDCWD, ResolveFolders(name).c_str(), AT_SYMLINK_NOFOLLOW, id);
}

int PosixFileSystem::RemoveExactly(std::string_view name, const FileId* expected) {
  if (name.empty()) return ENOENT;
  const std::string path = ResolveFolders(name);
  FileId entry;
  if (const int err = IdentifyAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, &entry); err != 0) {
    return err;
  }
  if (!entry.regular) return ENOENT;  // only ordinary files, never through a link
  if (expected != nullptr && !entry.SameFile(*expected)) return EEXIST;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  if (IsReadOnly(st)) return EACCES;
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::CreateLocked(std::string_view name, Handle* out) {
  const std::string path = ResolveFolders(name);
  // O_EXCL refuses any entry of the name, a dangling link too.
  const int fd =
      open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // Another run may have opened the new, empty file and locked it first (and
  // taken it for one cut short, and deleted it): then the file is not ours.
  struct stat held, entry;
  int err = 0;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno == EWOULDBLOCK ? EAGAIN : errno;
  } else if (fstat(fd, &held) != 0 || lstat(path.c_str(), &entry) != 0 ||
             !IdOf(held).SameFile(IdOf(entry))) {
    err = EAGAIN;
  }
  if (err != 0) {
    close(fd);
    return err;
  }
  out->native = fd;
  return 0;
}

int PosixFileSystem::TryLock(Handle h, bool* taken) {
  *taken = false;
  if (flock(h.native, LOCK_EX | LOCK_NB) == 0) {
    *taken = true;
    return 0;
  }
  return errno == EWOULDBLOCK ? 0 : errno;
}

bool PosixFileSystem::SameFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  if (stat(ResolveName(a).c_str(), &sa) != 0 || stat(ResolveName(b).c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<std::uint64_t> PosixFileSystem::FreeSpace(std::string_view name) {
  const std::string path = ResolveName(name);
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace dupsweep
