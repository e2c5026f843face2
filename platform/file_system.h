// The file-system interface: every operation the program asks of the disk, by host error.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform/win32/native_file.h"
#else
#include "platform/posix/native_file.h"
#endif

namespace dupsweep {

// The file-system services the program needs, as the host offers them. Every
// operation reports a host error (the system's own code: errno on POSIX, the
// Win32 error on Windows; 0 for success); turning it into a reported error
// number is the caller's business (DosErrorFromHost). Names are resolved as
// the program was written to expect: case-insensitively, component by
// component, an existing entry preferred to creating a new one. Of entries
// whose names differ only in letter case, the one spelled as given is
// taken; where none is, the only one that matches whatever the case; where
// several do, none (which one was meant cannot be told, and anyone who may
// write to the folder could have added the others).
//
// Each system has one implementation (platform/posix/, platform/win32/);
// tests substitute doubles that fake or inject faults.
class FileSystem {
 public:
  enum class Access { kReadWrite, kWriteOnly, kReadOnly };
  // Permission bits for a file that only its owner may read and write.
  static constexpr std::uint32_t kOwnerOnly = 0600;

  // An open file: the system's own handle for it (a descriptor, a HANDLE).
  // A file system that stands in for the system's makes its own with
  // OfNumber, and reads them back with number().
  struct Handle {
    NativeFile native = kNoNativeFile;

    static Handle OfNumber(std::uint32_t number) { return Handle{NativeFileOfNumber(number)}; }
    std::uint32_t number() const { return NumberOfNativeFile(native); }
    friend auto operator<=>(const Handle&, const Handle&) = default;
  };

  // Who a file is, as the host tells it apart from every other: the device
  // and the file's number on it (inode, or volume and file index) and, where
  // the host keeps it, when it was made; with its
  // size and modification time, which a rename leaves as they were; and
  // whether it is an ordinary file, owned by whoever runs the program (as
  // Identify tells it: on Windows a look by name does not ask), and writable
  // by others (group or other write bits; on Windows, an access list that
  // lets others than its owner, the system and the administrators change or
  // delete it; also as Identify tells it).
  struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    // When the file was made, in nanoseconds, where the host tells it; 0
    // where it does not. A file number freed by a deletion is soon given to
    // the next new file, and only this tells the two apart.
    std::int64_t born_ns = 0;
    bool regular = false;
    // A symbolic link (on Windows, any reparse point), as a look by name
    // sees the entry itself.
    bool link = false;
    bool owned_by_runner = false;
    bool writable_by_others = false;
    // Whether owned_by_runner tells the owner at all: a look by name on
    // Windows does not ask, and leaves it false.
    bool owner_known = false;

    bool SameFile(const FileId& other) const {
      return device == other.device && inode == other.inode &&
             (born_ns == 0 || other.born_ns == 0 || born_ns == other.born_ns);
    }
    // The same file, unchanged since the other was taken.
    bool Unchanged(const FileId& other) const {
      return SameFile(other) && size == other.size && mtime_ns == other.mtime_ns;
    }
  };

  virtual ~FileSystem() = default;

  // Whether at least one directory entry matches the name and leads to a
  // file or folder (a link that leads nowhere does not count); "?" and "*"
  // in the last component are honoured. Changes nothing.
  virtual bool Exists(std::string_view name) = 0;

  // Opens an existing regular file; it never creates one, so a name that
  // leads nowhere (a link to a missing file included) is ENOENT. Read-only
  // (no owner write bit) refuses kReadWrite and kWriteOnly with EACCES; a name
  // that is no regular file is refused with EISDIR or EACCES.
  [[nodiscard]] virtual int Open(std::string_view name, Access access, Handle* out) = 0;
  // Opens for reading only the ordinary file that is the entry of exactly
  // the name's last component (the folders on its way resolved), never
  // through a link, and with `expected` only while the entry is still that
  // file (SameFile), as a look by IdentifyEntry saw it: for a name that
  // anyone else may have planted or swapped since the look. Nothing else
  // under the name is opened in any way that could wait or act (a FIFO, a
  // device). No entry is ENOENT; a link, wherever it leads, and a file other
  // than `expected` are the host's error for a link met where none may be
  // (IsLinkOrReplaced tells it); otherwise as Open: a folder EISDIR, any
  // other thing that is no ordinary file EACCES.
  [[nodiscard]] virtual int OpenExactly(std::string_view name, const FileId* expected,
                                        Handle* out) = 0;
  [[nodiscard]] virtual int Size(Handle h, std::uint64_t* size) = 0;
  // The open file's permission bits, as POSIX spells them (0644): on a
  // system without them, 0444 for a read-only file and 0666 otherwise.
  [[nodiscard]] virtual int Permissions(Handle h, std::uint32_t* bits) = 0;
  // Positioned transfers. *done receives the bytes moved; a read that meets
  // the end of the file is not an error.
  [[nodiscard]] virtual int ReadAt(Handle h, std::uint64_t offset, void* buf, std::size_t len,
                                   std::size_t* done) = 0;
  [[nodiscard]] virtual int WriteAt(Handle h, std::uint64_t offset, const void* buf,
                                    std::size_t len, std::size_t* done) = 0;
  // Cuts the file back to `size` bytes.
  [[nodiscard]] virtual int Truncate(Handle h, std::uint64_t size) = 0;
  [[nodiscard]] virtual int Close(Handle h) = 0;
  // Creates a new empty regular file for reading and writing under exactly
  // the name given: the folders on its way are resolved as for every other
  // name, its last component is taken as it stands. Any entry of exactly
  // that name makes it fail with EEXIST (a link too, wherever it leads: no
  // file is ever created through one); an entry whose name differs only in
  // letter case is another file and is left alone. The file gets at most
  // the permission bits `permissions` (the user's file-creation mask may
  // take more away); a system without such bits ignores them.
  [[nodiscard]] virtual int CreateNew(std::string_view name, Handle* out,
                                      std::uint32_t permissions) = 0;
  // Gives the file `made`, created without group permission bits, the
  // group of the file `model`, and only then the group bits `group_bits`
  // (less the creation mask); where it cannot get that group, it keeps no
  // group bits. (A file gets the group of its folder, or of its maker, which
  // need not be the model's: a group's shared folder would let that group
  // read what only another group could, and one who opened the file before
  // its group changed would keep reading it.) A system without groups does
  // nothing.
  [[nodiscard]] virtual int KeepGroupOf(Handle made, Handle model, std::uint32_t group_bits) {
    static_cast<void>(made);
    static_cast<void>(model);
    static_cast<void>(group_bits);
    return 0;
  }
  // Creates a new file for reading and writing, for its owner alone, in the
  // folder of `name`, that nothing outlives: no entry leads to it, or its
  // entry (`name`, which must not exist; never one through a link) goes when
  // the handle is closed, by the system's hand too when the process ends.
  // Where the system offers neither, the entry is made as CreateNew makes it
  // and deleted at once, the file kept open.
  [[nodiscard]] virtual int CreateTemporary(std::string_view name, Handle* out) {
    if (const int err = CreateNew(name, out, kOwnerOnly); err != 0) return err;
    if (const int err = RemoveExactly(name, nullptr); err != 0) {
      static_cast<void>(Close(*out));
      static_cast<void>(RemoveExactly(name, nullptr));
      return err;
    }
    return 0;
  }
  // Writes the file's data through to the storage device.
  [[nodiscard]] virtual int Sync(Handle h) = 0;
  // Writes the entries of the folder that holds `name` through to the
  // storage device, so that a creation or a rename in it survives a crash.
  [[nodiscard]] virtual int SyncFolder(std::string_view name) = 0;

  // Deletes every regular file that matches the name (wildcards in the last
  // component). No match is ENOENT; a read-only match is EACCES.
  [[nodiscard]] virtual int Remove(std::string_view name) = 0;
  // Renames without ever replacing: an existing target is EEXIST. The
  // present name is resolved; the new name's last component is taken exactly
  // as it stands, as for CreateNew.
  [[nodiscard]] virtual int Rename(std::string_view from, std::string_view to) = 0;
  // Whether an entry of exactly the name's last component exists (the
  // folders on its way resolved), as CreateNew and Rename see it.
  virtual bool ExistsExactly(std::string_view name) = 0;
  // The name of the entry that `name` leads to, spelled as the folder holds
  // it; `name` itself when it leads to no entry.
  virtual std::string Resolve(std::string_view name) = 0;
  // Where a component of a name is spelled as no entry of its folder and
  // more than one entry matches it whatever the case, so that the name
  // leads nowhere: the name as given up to and including the first such
  // component, and those entries in byte order. Nothing when there is none
  // (a system that folds case itself keeps no two such entries).
  struct CaseTwins {
    std::string name;
    std::vector<std::string> entries;
  };
  virtual std::optional<CaseTwins> FindCaseTwins(std::string_view name) {
    static_cast<void>(name);
    return std::nullopt;
  }

  // The identity of the file open as `h`.
  [[nodiscard]] virtual int Identify(Handle h, FileId* id) = 0;
  // The identity of the entry of exactly the name's last component (the
  // folders on its way resolved), as it stands: a symbolic link is the link,
  // not the file it leads to. ENOENT when there is no such entry.
  [[nodiscard]] virtual int IdentifyEntry(std::string_view name, FileId* id) = 0;
  // Deletes the one entry of exactly the name's last component, never a
  // pattern: "*" and "?" are characters like any other. Only an ordinary
  // file is deleted (a link, a folder or a device is ENOENT, a read-only
  // file EACCES), and with `expected` only when the entry is still that file
  // (another is EEXIST): a file put in its place is left alone.
  [[nodiscard]] virtual int RemoveExactly(std::string_view name, const FileId* expected) = 0;
  // Creates a new empty file as CreateNew does, but readable and writable by
  // its owner only and never through a link, and takes the lock of TryLock
  // on it before anyone else can: the record a run keeps of itself. The name
  // still leads to the file when it returns; EAGAIN when another process
  // took the lock first.
  [[nodiscard]] virtual int CreateLocked(std::string_view name, Handle* out) = 0;
  // Takes an exclusive lock on the open file without waiting for it, held
  // until the handle is closed: *taken is false, and nothing is changed,
  // when another process holds it. Only processes that ask for the lock are
  // kept out; it lasts as long as the process that holds it lives.
  [[nodiscard]] virtual int TryLock(Handle h, bool* taken) = 0;

  // Whether two names that both exist lead to the same file.
  virtual bool SameFile(std::string_view a, std::string_view b) = 0;
  // The bytes free for this user on the file system that holds the folder
  // of `name`; nothing when the system cannot tell.
  virtual std::optional<std::uint64_t> FreeSpace(std::string_view name) {
    static_cast<void>(name);
    return std::nullopt;
  }
};

}  // namespace dupsweep
