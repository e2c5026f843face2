#include "files/record_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/fatal_error.h"
#include "platform/error_map.h"
#include "platform/large_blocks.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {
namespace {

bool IsAccessRefusal(int host_error) {
  return host_error == EACCES || host_error == EPERM || host_error == EROFS ||
         host_error == ETXTBSY;
}

// Memory for resident pages, handed out zeroed, page by page, from large
// blocks: the index file is written all over.
class PageStore {
 public:
  static constexpr std::size_t kPagesPerBlock = kLargeBlockBytes / RecordFiles::kResidentPage;

  PageStore() = default;
  PageStore(const PageStore&) = delete;
  PageStore& operator=(const PageStore&) = delete;
  ~PageStore() {
    for (char* block : blocks_) FreeLargeBlock(block);
  }

  char* NewPage() {
    if (used_ == kPagesPerBlock) {
      blocks_.push_back(static_cast<char*>(AllocateLargeBlock()));
      used_ = 0;
    }
    char* page = blocks_.back() + used_++ * RecordFiles::kResidentPage;
    std::memset(page, 0, RecordFiles::kResidentPage);
    return page;
  }

 private:
  std::vector<char*> blocks_;
  std::size_t used_ = kPagesPerBlock;
};

}  // namespace

struct RecordFiles::OpenFile {
  FileSystem::Handle handle;
  std::uint32_t length = 0;
  Caching caching = Caching::kNone;

  // kStream, reading: bytes [read_offset, read_offset + read_span) are known,
  // the first read_valid of them from the file and the rest beyond its end.
  std::vector<char> read_buffer;
  std::uint64_t read_offset = 0;
  std::size_t read_span = 0;
  std::size_t read_valid = 0;

  // kStream, writing: write_count records from record write_first on.
  std::vector<char> write_buffer;
  std::uint32_t write_first = 0;
  std::uint32_t write_count = 0;

  // kResident: the file's bytes in pages, with the pages changed since the
  // last flush marked. Writes wait in a queue (their bytes and offsets) and
  // reach the pages in batches, each target fetched some writes ahead: writes
  // scattered over a large file then overlap their cache misses instead of
  // stalling on each. A read or a flush first empties the queue.
  static constexpr std::size_t kQueued = 256;
  static constexpr std::size_t kFetchAhead = 16;
  PageStore page_store;
  std::vector<char*> pages;
  std::vector<bool> dirty;
  std::uint64_t resident_size = 0;
  std::vector<char> queued_bytes;
  std::vector<std::uint64_t> queued_offsets;

  // Grows the pages to cover the bytes before `end`; new pages are zero.
  void CoverPages(std::uint64_t end) {
    while (pages.size() * kResidentPage < end) {
      pages.push_back(page_store.NewPage());
      dirty.push_back(false);
    }
  }
  char* PageAddress(std::uint64_t offset) const {
    return pages[offset / kResidentPage] + offset % kResidentPage;
  }
  // Copies n bytes of the pages from `offset` on into `out`, or `in` into them.
  void CopyFromPages(std::uint64_t offset, char* out, std::size_t n) const {
    while (n > 0) {
      const std::size_t part = std::min<std::size_t>(n, kResidentPage - offset % kResidentPage);
      std::memcpy(out, PageAddress(offset), part);
      out += part;
      offset += part;
      n -= part;
    }
  }
  void CopyToPages(std::uint64_t offset, const char* in, std::size_t n) {
    while (n > 0) {
      const std::size_t part = std::min<std::size_t>(n, kResidentPage - offset % kResidentPage);
      std::memcpy(PageAddress(offset), in, part);
      in += part;
      offset += part;
      n -= part;
    }
  }
  void ApplyQueued() {
    const std::size_t count = queued_offsets.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kFetchAhead < count)
        __builtin_prefetch(PageAddress(queued_offsets[i + kFetchAhead]), 1);
      CopyToPages(queued_offsets[i], queued_bytes.data() + i * length, length);
    }
    queued_offsets.clear();
  }

  // The site of the latest cached write: a failure to write the cache out is
  // reported against it.
  int write_site = 0;

  std::uint64_t Offset(std::uint32_t record) const {
    return static_cast<std::uint64_t>(record - 1) * length;
  }
  std::size_t RecordsPerBlock() const { return std::max<std::size_t>(1, kStreamBlock / length); }
};

RecordFiles::RecordFiles(FileSystem& fs) : fs_(fs) {}

RecordFiles::~RecordFiles() {
  CloseAll();
}

void RecordFiles::FailHost(int host_error, int site) {
  Fail(DosErrorFromHost(host_error), site);
}

RecordFiles::OpenFile& RecordFiles::Get(int file, int site) {
  if (!IsOpen(file)) Fail(dos_error::kAccessError, site);  // no such open file
  return *files_[static_cast<std::size_t>(file - 1)];
}

bool RecordFiles::IsOpen(int file) const {
  return file >= 1 && static_cast<std::size_t>(file) <= files_.size() &&
         files_[static_cast<std::size_t>(file - 1)] != nullptr;
}

int RecordFiles::ReserveNumber() {
  auto slot = std::find(files_.begin(), files_.end(), nullptr);
  if (slot == files_.end()) slot = files_.insert(files_.end(), nullptr);
  const int number = static_cast<int>(slot - files_.begin()) + 1;
  files_[static_cast<std::size_t>(number - 1)] = std::make_unique<OpenFile>();
  return number;
}

int RecordFiles::Open(std::string_view name, std::uint32_t record_length, int site,
                      Caching caching) {
  if (name.empty() || HasWildcard(name)) Fail(dos_error::kBadFileName, site);
  const std::string upper = UpperCase(name);
  const int number = ReserveNumber();
  FileSystem::Handle handle;
  int err = 0;
  for (const auto access : {FileSystem::Access::kReadWrite, FileSystem::Access::kWriteOnly,
                            FileSystem::Access::kReadOnly}) {
    err = fs_.Open(upper, access, &handle);
    if (err == 0 || !IsAccessRefusal(err)) break;
  }
  if (err != 0) {
    files_[static_cast<std::size_t>(number - 1)].reset();
    FailHost(err, site);
  }
  return Adopt(number, handle, record_length, caching, site);
}

int RecordFiles::Create(std::string_view name, std::uint32_t record_length, int site,
                        Caching caching) {
  if (name.empty() || HasWildcard(name)) Fail(dos_error::kBadFileName, site);
  std::string upper = UpperCase(name);
  const int number = ReserveNumber();
  created_.reserve(created_.size() + 1);
  FileSystem::Handle handle;
  if (const int err = fs_.CreateNew(upper, &handle); err != 0) {
    files_[static_cast<std::size_t>(number - 1)].reset();
    FailHost(err, site);
  }
  created_.push_back(std::move(upper));  // room reserved: cannot fail
  return Adopt(number, handle, record_length, caching, site);
}

int RecordFiles::Adopt(int number, FileSystem::Handle handle, std::uint32_t record_length,
                       Caching caching, int site) {
  OpenFile& file = *files_[static_cast<std::size_t>(number - 1)];
  file.handle = handle;
  file.length = record_length;
  file.caching = caching;
  // From here on the file is open: a failure below leaves it to CloseAll.
  if (caching == Caching::kResident) {
    std::uint64_t size = 0;
    if (const int e = fs_.Size(handle, &size); e != 0) FailHost(e, site);
    file.CoverPages(size);
    for (std::uint64_t offset = 0; offset < size; offset += kResidentPage) {
      std::size_t done = 0;
      if (const int e = fs_.ReadAt(handle, offset, file.PageAddress(offset), kResidentPage, &done);
          e != 0) {
        FailHost(e, site);
      }
    }
    file.resident_size = size;
    file.queued_bytes.resize(OpenFile::kQueued * record_length);
    file.queued_offsets.reserve(OpenFile::kQueued);
  }
  return number;
}

std::uint64_t RecordFiles::Size(int file, int site) {
  OpenFile& f = Get(file, site);
  if (f.caching == Caching::kResident) return f.resident_size;
  Flush(file, site);
  std::uint64_t size = 0;
  if (const int err = fs_.Size(f.handle, &size); err != 0) FailHost(err, site);
  return size;
}

void RecordFiles::Read(int file, std::uint32_t record, void* buffer, int site) {
  OpenFile& f = Get(file, site);
  if (record == 0) Fail(dos_error::kBadRecordNumber, site);
  auto* out = static_cast<char*>(buffer);
  const std::uint64_t offset = f.Offset(record);

  if (f.caching == Caching::kResident) {
    f.ApplyQueued();
    const std::uint64_t present_end = std::min<std::uint64_t>(offset + f.length, f.resident_size);
    const std::size_t present =
        offset < present_end ? static_cast<std::size_t>(present_end - offset) : 0;
    f.CopyFromPages(offset, out, present);
    std::memset(out + present, 0, f.length - present);
    return;
  }

  if (f.caching == Caching::kStream) {
    if (f.write_count > 0) Flush(file, site);
    const bool cached = offset >= f.read_offset && offset + f.length <= f.read_offset + f.read_span;
    if (!cached) {
      f.read_buffer.resize(f.RecordsPerBlock() * f.length);
      std::size_t done = 0;
      f.read_span = 0;
      if (const int err =
              fs_.ReadAt(f.handle, offset, f.read_buffer.data(), f.read_buffer.size(), &done);
          err != 0) {
        FailHost(err, site);
      }
      f.read_offset = offset;
      f.read_span = f.read_buffer.size();
      f.read_valid = done;
    }
    const std::size_t start = static_cast<std::size_t>(offset - f.read_offset);
    const std::size_t present =
        start >= f.read_valid ? 0 : std::min<std::size_t>(f.length, f.read_valid - start);
    std::memcpy(out, f.read_buffer.data() + start, present);
    std::memset(out + present, 0, f.length - present);
    return;
  }

  std::size_t done = 0;
  if (const int err = fs_.ReadAt(f.handle, offset, out, f.length, &done); err != 0) {
    FailHost(err, site);
  }
  std::memset(out + done, 0, f.length - done);
}

void RecordFiles::Write(int file, std::uint32_t record, const void* buffer, int site) {
  OpenFile& f = Get(file, site);
  if (record == 0) Fail(dos_error::kBadRecordNumber, site);
  const auto* in = static_cast<const char*>(buffer);
  const std::uint64_t offset = f.Offset(record);

  if (f.caching == Caching::kResident) {
    const std::uint64_t end = offset + f.length;
    f.CoverPages(end);
    f.dirty[offset / kResidentPage] = true;
    f.dirty[(end - 1) / kResidentPage] = true;
    if (f.queued_offsets.size() == OpenFile::kQueued) f.ApplyQueued();
    std::memcpy(f.queued_bytes.data() + f.queued_offsets.size() * f.length, in, f.length);
    f.queued_offsets.push_back(offset);
    f.resident_size = std::max(f.resident_size, end);
    f.write_site = site;
    return;
  }

  if (f.caching == Caching::kStream) {
    f.read_span = 0;  // the read-ahead may no longer be what the file holds
    const bool inside =
        f.write_count > 0 && record >= f.write_first && record < f.write_first + f.write_count;
    const bool follows = f.write_count > 0 && record == f.write_first + f.write_count;
    if (!inside && !follows && f.write_count > 0) Flush(file, site);
    if (f.write_count == 0) {
      f.write_buffer.resize(f.RecordsPerBlock() * f.length);
      f.write_first = record;
    }
    const std::size_t slot = record - f.write_first;
    std::memcpy(f.write_buffer.data() + slot * f.length, in, f.length);
    f.write_count = std::max<std::uint32_t>(f.write_count, static_cast<std::uint32_t>(slot + 1));
    f.write_site = site;
    if (f.write_count == f.RecordsPerBlock()) Flush(file, site);
    return;
  }

  WriteOut(f, offset, in, f.length, site);
}

void RecordFiles::WriteOut(OpenFile& f, std::uint64_t offset, const char* bytes, std::size_t count,
                           int site) {
  std::size_t done = 0;
  const int err = fs_.WriteAt(f.handle, offset, bytes, count, &done);
  if (err == 0 && done == count) return;
  // A write cut short (a full disk) leaves part of a record at the end of the
  // file; cut the file back to its last whole record, so each output holds
  // exactly the records that reached it.
  const std::uint64_t whole_end = (offset + done) / f.length * f.length;
  std::uint64_t size = 0;
  if (whole_end != offset + done && fs_.Size(f.handle, &size) == 0 && size == offset + done) {
    fs_.Truncate(f.handle, whole_end);
  }
  if (err != 0) FailHost(err, site);
  Fail(dos_error::kDiskFull, site);
}

void RecordFiles::Flush(int file, int site) {
  OpenFile& f = Get(file, site);
  if (f.caching == Caching::kStream && f.write_count > 0) {
    const std::size_t bytes = static_cast<std::size_t>(f.write_count) * f.length;
    const std::uint64_t offset = f.Offset(f.write_first);
    f.write_count = 0;  // what fails to reach the disk is not tried again
    WriteOut(f, offset, f.write_buffer.data(), bytes, f.write_site);
  }
  if (f.caching == Caching::kResident) {
    f.ApplyQueued();
    for (std::size_t page = 0; page < f.pages.size(); ++page) {
      if (!f.dirty[page]) continue;
      const std::uint64_t offset = static_cast<std::uint64_t>(page) * kResidentPage;
      if (offset >= f.resident_size) break;
      const std::size_t bytes = static_cast<std::size_t>(
          std::min<std::uint64_t>(kResidentPage, f.resident_size - offset));
      f.dirty[page] = false;
      try {
        WriteOut(f, offset, f.pages[page], bytes, f.write_site);
      } catch (const FatalError&) {
        std::fill(f.dirty.begin(), f.dirty.end(), false);  // not tried again
        throw;
      }
    }
  }
}

void RecordFiles::Close(int file, int site) {
  if (!IsOpen(file)) return;
  Flush(file, site);
  auto& slot = files_[static_cast<std::size_t>(file - 1)];
  const FileSystem::Handle handle = slot->handle;
  slot.reset();
  if (const int err = fs_.Close(handle); err != 0) FailHost(err, site);
}

void RecordFiles::CloseAll() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == nullptr) continue;
    try {
      Flush(static_cast<int>(i) + 1, 0);
    } catch (const FatalError&) {
      // Already ending; what could be written has been.
    } catch (const std::bad_alloc&) {
      // The same when memory ran out on the way.
    }
    if (files_[i]->handle.id >= 0) fs_.Close(files_[i]->handle);  // else never opened
    files_[i].reset();
  }
}

void RecordFiles::Delete(std::string_view name, int site) {
  if (name.empty()) Fail(dos_error::kInvalidArgument, site);
  if (const int err = fs_.Remove(name); err != 0) FailHost(err, site);
}

void RecordFiles::Rename(std::string_view from, std::string_view to, int site) {
  if (from.empty() || to.empty() || HasWildcard(from) || HasWildcard(to)) {
    Fail(dos_error::kBadFileName, site);
  }
  if (const int err = fs_.Rename(from, to); err != 0) FailHost(err, site);
}

}  // namespace dupsweep
