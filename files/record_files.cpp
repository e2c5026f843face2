// The table of open record files: numbers given out, names spelled, files closed.
#include "files/record_files.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "files/fatal_error.h"
#include "files/per_record_file.h"
#include "files/streamed_file.h"
#include "platform/error_map.h"
#include "rules/dos_errors.h"
#include "rules/output_names.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {

RecordFiles::RecordFiles(FileSystem& fs) : fs_(fs) {}

RecordFiles::~RecordFiles() {
  CloseAll();
}

RecordFile& RecordFiles::Get(int file, Site site) {
  if (!IsOpen(file)) Fail(DosError::kAccessError, site);  // no such open file
  return *files_[static_cast<std::size_t>(file - 1)];
}

bool RecordFiles::IsOpen(int file) const {
  return file >= 1 && static_cast<std::size_t>(file) <= files_.size() &&
         files_[static_cast<std::size_t>(file - 1)] != nullptr;
}

std::vector<std::unique_ptr<RecordFile>>::iterator RecordFiles::FreeSlot() {
  auto slot = std::find(files_.begin(), files_.end(), nullptr);
  if (slot == files_.end()) slot = files_.insert(files_.end(), nullptr);
  return slot;
}

int RecordFiles::Adopt(std::vector<std::unique_ptr<RecordFile>>::iterator slot,
                       FileSystem::Handle handle, std::uint32_t record_length, Access access) {
  try {
    if (access == Access::kStreamed) {
      *slot = std::make_unique<StreamedFile>(fs_, handle, record_length);
    } else {
      *slot = std::make_unique<PerRecordFile>(fs_, handle, record_length);
    }
  } catch (const std::bad_alloc&) {
    (void)fs_.Close(handle);  // memory ran out: that is the failure
    throw;
  }
  return static_cast<int>(slot - files_.begin()) + 1;
}

namespace {

// The folders on the way stay as given: the caller found them.
std::string Spelled(std::string_view name, RecordFiles::Spelling spelling) {
  if (spelling == RecordFiles::Spelling::kAsGiven) return std::string(name);
  const std::size_t entry = EntryStart(name);
  return std::string(name.substr(0, entry)) + UpperCase(name.substr(entry));
}

}  // namespace

int RecordFiles::Open(std::string_view name, std::uint32_t record_length, Site site,
                      Access access) {
  return OpenAs(name, record_length, site, access, false, Spelling::kUpperCased);
}

int RecordFiles::OpenToRead(std::string_view name, std::uint32_t record_length, Site site,
                            Access access, Spelling spelling) {
  return OpenAs(name, record_length, site, access, true, spelling);
}

int RecordFiles::OpenAs(std::string_view name, std::uint32_t record_length, Site site,
                        Access access, bool read_only, Spelling spelling) {
  if (name.empty() || HasWildcard(name)) Fail(DosError::kBadFileName, site);
  const std::string spelled = Spelled(name, spelling);
  const auto slot = FreeSlot();
  FileSystem::Handle handle;
  int err = 0;
  using Mode = FileSystem::Access;
  const std::initializer_list<Mode> fallbacks = {Mode::kReadWrite, Mode::kWriteOnly,
                                                 Mode::kReadOnly};
  const std::initializer_list<Mode> reading = {Mode::kReadOnly};
  for (const Mode mode : read_only ? reading : fallbacks) {
    err = fs_.Open(spelled, mode, &handle);
    if (err == 0 || !IsAccessRefusal(err)) break;
  }
  if (err != 0) FailHost(err, site);
  return Adopt(slot, handle, record_length, access);
}

int RecordFiles::Create(std::string_view name, std::uint32_t record_length, Site site,
                        Access access, Spelling spelling) {
  if (name.empty() || HasWildcard(name)) Fail(DosError::kBadFileName, site);
  std::string spelled = Spelled(name, spelling);
  const auto slot = FreeSlot();
  created_.reserve(created_.size() + 1);
  if (making_) making_(spelled);
  FileSystem::Handle handle;
  // In the log's group the file is made without group bits: they are given
  // once it is in that group, so no one of the folder's group can open it
  // before.
  const std::uint32_t bits =
      group_of_ != 0 ? create_permissions_ & ~std::uint32_t{070} : create_permissions_;
  if (const int err = fs_.CreateNew(spelled, &handle, bits); err != 0) {
    FailHost(err, site);
  }
  created_.push_back({std::move(spelled), std::nullopt});  // room reserved: cannot fail
  FileSystem::FileId id;
  int err = 0;
  try {
    if (group_of_ != 0) err = Get(group_of_, site).KeepGroupIn(handle, create_permissions_ & 070);
    if (err == 0) err = fs_.Identify(handle, &id);
    if (err == 0) {
      created_.back().id = id;
      if (made_) made_(created_.back());
    }
  } catch (...) {
    (void)fs_.Close(handle);  // memory ran out, or telling of the file failed
    throw;
  }
  if (err != 0) {
    (void)fs_.Close(handle);  // the failure reported is that of the group or Identify
    FailHost(err, site);
  }
  return Adopt(slot, handle, record_length, access);
}

void RecordFiles::CreateAsPrivateAs(std::uint32_t log_bits, int log) {
  // The owner keeps reading and writing, so that the run can write its
  // outputs and a later run delete them; execution bits mean nothing here.
  create_permissions_ = FileSystem::kOwnerOnly | (log_bits & 0066);
  group_of_ = log;
}

std::uint64_t RecordFiles::Size(int file, Site site) {
  return Get(file, site).Size(site);
}

std::uint32_t RecordFiles::Permissions(int file, Site site) {
  return Get(file, site).Permissions(site);
}

FileSystem::FileId RecordFiles::Identify(int file, Site site) {
  return Get(file, site).Identify(site);
}

void RecordFiles::Read(int file, std::uint32_t record, void* buffer, Site site) {
  RecordFile& f = Get(file, site);
  if (record == 0) Fail(DosError::kBadRecordNumber, site);
  f.Read(record, static_cast<char*>(buffer), site);
}

void RecordFiles::Write(int file, std::uint32_t record, const void* buffer, Site site) {
  RecordFile& f = Get(file, site);
  if (record == 0) Fail(DosError::kBadRecordNumber, site);
  f.Write(record, static_cast<const char*>(buffer), site);
}

RecordView RecordFiles::View(int file, std::uint32_t first, std::uint32_t most, Site site) {
  RecordFile& f = Get(file, site);
  if (first == 0) Fail(DosError::kBadRecordNumber, site);
  return f.View(first, most, site);
}

RecordView RecordFiles::ViewHeld(int file, std::uint32_t first, std::uint32_t most, Site site) {
  RecordFile& f = Get(file, site);
  if (first == 0) Fail(DosError::kBadRecordNumber, site);
  return f.ViewHeld(first, most, site);
}

void RecordFiles::WriteRun(int file, std::uint32_t first, std::uint32_t count, const void* buffer,
                           Site site) {
  RecordFile& f = Get(file, site);
  if (first == 0) Fail(DosError::kBadRecordNumber, site);
  f.WriteRun(first, count, static_cast<const char*>(buffer), site);
}

void RecordFiles::Forget(int file, Site site) {
  Get(file, site).Forget();
}

void RecordFiles::ReadInBlocksOf(int file, std::size_t bytes, Site site) {
  Get(file, site).ReadInBlocksOf(bytes);
}

void RecordFiles::Close(int file, Site site) {
  if (!IsOpen(file)) return;
  auto& slot = files_[static_cast<std::size_t>(file - 1)];
  slot->Flush();  // a failure leaves the file open, for CloseAll
  const std::unique_ptr<RecordFile> closing = std::move(slot);
  closing->Close(site);
}

void RecordFiles::CloseAll() {
  for (auto& file : files_) {
    if (file == nullptr) continue;
    try {
      file->Flush();
    } catch (const FatalError&) {
      // Already ending; what could be written has been.
    } catch (const std::bad_alloc&) {
      // The same when memory ran out on the way.
    }
    file->Abandon();
    file.reset();
  }
}

void RecordFiles::Delete(std::string_view name, Site site) {
  if (name.empty()) Fail(DosError::kInvalidArgument, site);
  std::string on_disk = fs_.Resolve(name);
  deleted_.reserve(deleted_.size() + 1);
  if (const int err = fs_.Remove(name); err != 0) FailHost(err, site);
  deleted_.push_back(std::move(on_disk));  // room reserved: cannot fail
}

void RecordFiles::Rename(std::string_view from, std::string_view to, Site site) {
  if (from.empty() || to.empty() || HasWildcard(from) || HasWildcard(to)) {
    Fail(DosError::kBadFileName, site);
  }
  if (const int err = fs_.Rename(from, to); err != 0) FailHost(err, site);
}

}  // namespace dupsweep
