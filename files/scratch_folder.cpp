// Temporary files beside the log: made exclusively, told of, deleted when done or left.
#include "files/scratch_folder.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "files/fatal_error.h"
#include "rules/dos_errors.h"

namespace dupsweep {
namespace {

// Names already taken by files of others are passed over, up to this many.
constexpr int kMostTries = 1000;

}  // namespace

ScratchFolder::ScratchFolder(
    FileSystem& fs, std::string prefix, const ScratchSites& sites,
    std::function<void(const std::string&)> made,
    std::function<void(const std::string&, const FileSystem::FileId&)> identified)
    : fs_(fs),
      prefix_(std::move(prefix)),
      sites_(sites),
      made_(std::move(made)),
      identified_(std::move(identified)) {}

ScratchFolder::ScratchFolder(FileSystem& fs, std::string prefix, const ScratchSites& sites,
                             Fleeting)
    : fs_(fs), prefix_(std::move(prefix)), sites_(sites), fleeting_(true) {}

ScratchFolder::~ScratchFolder() {
  for (Entry& entry : files_) {
    // Left by a run that failed or was stopped: what it reports is that.
    if (entry.open) (void)fs_.Close(entry.handle);
    if (!entry.removed) (void)fs_.Remove(entry.name);
  }
}

int ScratchFolder::Create() {
  // The deletion takes the name as a pattern: it must match no other file.
  if (prefix_.find_first_of("*?") != std::string::npos) {
    Fail(DosError::kBadFileName, sites_.create);
  }
  files_.reserve(files_.size() + 1);
  for (int tries = 0;; ++tries) {
    std::string name = prefix_ + std::to_string(next_name_++) + ".TMP";
    // Told before it is made, so that a run killed at any moment has every
    // file it made listed; a name already taken is passed over first.
    if (fs_.ExistsExactly(name) && tries < kMostTries) continue;
    const std::size_t slash = name.find_last_of("/\\");
    const std::string entry = slash == std::string::npos ? name : name.substr(slash + 1);
    if (made_) made_(entry);
    FileSystem::Handle handle;
    const int err = fleeting_ ? fs_.CreateTemporary(name, &handle)
                              : fs_.CreateNew(name, &handle, FileSystem::kOwnerOnly);
    if (err == EEXIST && tries < kMostTries) continue;
    if (err != 0) FailHost(err, sites_.create);
    // A fleeting file has no name to delete: it goes when it is closed.
    files_.push_back({std::move(name), handle, true, fleeting_});  // room reserved: cannot fail
    ++created_;
    if (identified_) {
      // Deleted again when this fails: it is among the files now.
      FileSystem::FileId id;
      if (const int look = fs_.Identify(handle, &id); look != 0) FailHost(look, sites_.create);
      identified_(entry, id);
    }
    return static_cast<int>(files_.size());
  }
}

ScratchFolder::Entry& ScratchFolder::Get(int file) {
  if (file < 1 || static_cast<std::size_t>(file) > files_.size() || !files_[file - 1].open) {
    throw std::logic_error("no such temporary file");
  }
  return files_[file - 1];
}

void ScratchFolder::Write(int file, std::uint64_t offset, const void* data, std::size_t bytes) {
  Entry& entry = Get(file);
  std::size_t done = 0;
  const int err = fs_.WriteAt(entry.handle, offset, data, bytes, &done);
  if (err != 0) FailHost(err, sites_.write);
  // A write cut short is a full disk, whatever the system calls it.
  if (done != bytes) Fail(DosError::kDiskFull, sites_.write);
}

void ScratchFolder::Read(int file, std::uint64_t offset, void* data, std::size_t bytes) {
  Entry& entry = Get(file);
  std::size_t done = 0;
  const int err = fs_.ReadAt(entry.handle, offset, data, bytes, &done);
  if (err != 0) FailHost(err, sites_.read);
  // Only this run writes the file: less than it wrote is a fault of the
  // device.
  if (done != bytes) Fail(DosError::kDeviceIo, sites_.read);
}

void ScratchFolder::Truncate(int file, std::uint64_t size) {
  if (const int err = fs_.Truncate(Get(file).handle, size); err != 0) {
    FailHost(err, sites_.truncate);
  }
}

void ScratchFolder::Delete(int file) {
  Entry& entry = Get(file);
  entry.open = false;
  const int close_err = fs_.Close(entry.handle);
  const int err = entry.removed ? 0 : fs_.Remove(entry.name);
  if (err != 0) FailHost(err, sites_.remove);
  entry.removed = true;
  if (close_err != 0) FailHost(close_err, sites_.remove);
}

}  // namespace dupsweep
