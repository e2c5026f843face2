// The files of a set opened for reading only, measured, and streamed record by record.
#include "check/set_files.h"

#include <algorithm>

#include "files/fatal_error.h"
#include "files/file_exists.h"
#include "platform/error_map.h"

namespace dupsweep {

// Opens one file of a set for reading, measures it once, and streams its records in runs cut from
// a buffered view. What goes wrong leaves as an exception: Unreadable for a file that is missing
// or fails to open or read, Inconsistent for a size or record count that cannot be right.
std::string Counted(std::uint64_t n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

SetFile::SetFile(FileSystem& fs, std::string name, Named named, std::string_view open_as)
    : fs_(fs), name_(std::move(name)), file_(fs) {
  const std::string path = open_as.empty() ? name_ : std::string(open_as);
  // Looked for first: opening a missing file would create it.
  if (!FileExists(fs_, path)) throw Unreadable{name_ + " doesn't exist"};
  const int error = named == Named::kByUser ? file_.Open(path, FileSystem::Access::kReadOnly)
                                            : file_.OpenExactly(path);
  // Tested before the general failure below, which would give only an error number.
  if (named == Named::kByProgram && IsLinkOrReplaced(error)) {
    throw Unreadable{name_ + " is a link, which no conversion makes: it was not followed"};
  }
  if (error != 0) Fail(DosErrorFromHost(error));
  if (const int error = fs_.Size(file_.handle(), &size_)) Fail(DosErrorFromHost(error));
}

std::uint64_t SetFile::WholeRecords(std::uint32_t length) const {
  // With 12-byte records, 24 bytes give 2, 25 throw, and an empty file gives 0.
  if (size_ % length != 0) {
    throw Inconsistent{name_ + ": " + Counted(size_, "byte") + ", not a whole number of " +
                       std::to_string(length) + "-byte records"};
  }
  return size_ / length;
}

void SetFile::Fail(DosError number) const {
  throw Unreadable{name_ + " cannot be read (error " + std::to_string(static_cast<int>(number)) +
                   ")"};
}

RecordStream::RecordStream(SetFile& file, std::uint32_t length, std::uint64_t count,
                           const Interrupts& interrupts)
    : file_(file),
      records_(file.fs(), file.handle(), length),
      length_(length),
      count_(count),
      interrupts_(interrupts) {
  // Records are numbered as an index numbers them.
  if (count > UINT32_MAX) {
    throw Inconsistent{file.name() + ": more records than an index can number"};
  }
}

// An empty run means the end, or that `most` was 0. A run may be shorter than asked: with `most`
// 100, 30 records to go and 12 left in the view, it holds 12.
RecordView RecordStream::NextRun(std::uint64_t most) {
  if (next_ == count_ || most == 0) return {};
  if (at_ == view_.count) Refill();
  const auto taken = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({most, count_ - next_, view_.count - at_}));
  const RecordView run{view_.data + std::size_t{at_} * length_, taken};
  at_ += taken;
  next_ += taken;
  return run;
}

void RecordStream::Refill() {
  StopIfInterrupted(interrupts_);
  try {
    // Record numbers start at 1: after 4 of 10 records this asks for number 5 and at most 6
    // records. The constructor's limit on the count keeps both casts lossless.
    view_ = records_.ViewHeld(static_cast<std::uint32_t>(next_ + 1),
                              static_cast<std::uint32_t>(count_ - next_), Site{});
  } catch (const FatalError& error) {
    file_.Fail(error.number);
  }
  // Without this, NextRun would return an empty run early, which reads as the end.
  if (view_.count == 0) throw Unreadable{file_.name() + " became shorter while it was checked"};
  at_ = 0;
}

}  // namespace dupsweep
