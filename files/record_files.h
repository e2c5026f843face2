// The table of a run's open record files, known by number, and the files it created.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/record_file.h"
#include "platform/file_system.h"

namespace dupsweep {

// A file a run created, and who it is once created (unknown only when
// asking failed): a run that does not finish deletes it only while its name
// still leads to that file.
struct CreatedFile {
  std::string name;
  std::optional<FileSystem::FileId> id;
};

// Every file the program touches is a file of numbered fixed-length records
// (RecordFile), known by a small number, the lowest free one from 1 given out
// first. This is the table of open files: it opens them, passes each call to
// the file of its number, and closes them all when the run ends.
//
// Any failure ends the run: the operation throws FatalError with the error
// number and the caller's site number. Reading past the end is no failure;
// the missing bytes read as zero. A streamed file changes when bytes reach
// the disk, never what reaches it: everything is written out by Close and
// by CloseAll, before the program reports or ends.
class RecordFiles {
 public:
  enum class Access {
    kPerRecord,  // one transfer per record, at its position
    kStreamed,   // read ahead and gather appended records in large blocks
  };
  // How a name is taken: its entry upper-cased, as every name the program
  // derives, and its folders as given; or exactly as given, for a name
  // already spelled as its folder spells the entry (the log's own, kept by
  // the new log).
  enum class Spelling { kUpperCased, kAsGiven };

  explicit RecordFiles(FileSystem& fs);
  ~RecordFiles();
  RecordFiles(const RecordFiles&) = delete;
  RecordFiles& operator=(const RecordFiles&) = delete;

  // Opens the existing file of the name (entry upper-cased) for reading and writing,
  // keeping its content. Refused access falls back to writing only, then to
  // reading only. It never creates a file: a missing one is error 53, and so
  // is a link that leads nowhere.
  int Open(std::string_view name, std::uint32_t record_length, Site site,
           Access access = Access::kPerRecord);
  // The same for reading only, for a file that nothing writes to: so that no
  // stray write (to a descriptor taken for another) can reach it.
  int OpenToRead(std::string_view name, std::uint32_t record_length, Site site,
                 Access access = Access::kPerRecord, Spelling spelling = Spelling::kUpperCased);
  // Creates the file of the name (entry upper-cased) afresh, exclusively: a file of
  // exactly that name must not exist (error 58), and a file whose name
  // differs only in letter case is another file, left alone.
  int Create(std::string_view name, std::uint32_t record_length, Site site,
             Access access = Access::kPerRecord, Spelling spelling = Spelling::kUpperCased);
  // The files Create makes from now on get at most the owner's reading and
  // writing and what `log_bits` give the group and others: the outputs of a
  // log that only its owner may read are no more readable than the log.
  // Until then, reading and writing for all (less the creation mask).
  // In the log's group (the open file `log`, 0: none): where a new file
  // would get another group, it gets the log's, or no group bits at all.
  void CreateAsPrivateAs(std::uint32_t log_bits, int log = 0);
  // From now on `made` hears of each file Create makes, once who it is is
  // known and before anything is written to it. A failure it throws fails
  // the Create, with the file already among Created().
  void TellOfCreated(std::function<void(const CreatedFile&)> made) { made_ = std::move(made); }
  // From now on `making` hears of the name of each file Create is about to
  // make, just before it is made; a failure it throws fails the Create, and
  // nothing is made.
  void TellOfCreating(std::function<void(const std::string&)> making) {
    making_ = std::move(making);
  }
  // The files Create made, by the names they were created under, in order: the files a
  // run that does not finish must take away again.
  const std::vector<CreatedFile>& Created() const { return created_; }
  // The files Delete deleted, in order, named as they were on disk.
  const std::vector<std::string>& Deleted() const { return deleted_; }
  std::uint64_t Size(int file, Site site);
  std::uint32_t Permissions(int file, Site site);
  // Who the open file is (its size included whatever is held back).
  FileSystem::FileId Identify(int file, Site site);
  void Read(int file, std::uint32_t record, void* buffer, Site site);
  void Write(int file, std::uint32_t record, const void* buffer, Site site);
  // Records from `first` on, at least one and at most `most`, as the file
  // has them at hand; good until the next call on the file.
  RecordView View(int file, std::uint32_t first, std::uint32_t most, Site site);
  // The same, but only records the file really holds: none (count 0) when
  // it ends before record `first` is whole.
  RecordView ViewHeld(int file, std::uint32_t first, std::uint32_t most, Site site);
  // Writes `count` records from `first` on.
  void WriteRun(int file, std::uint32_t first, std::uint32_t count, const void* buffer, Site site);
  // Drops what the file read ahead: a later read sees the file as it is then.
  void Forget(int file, Site site);
  // A streamed file reads ahead about `bytes` at a time from now on, and a
  // view of it stays good until the call after the next read.
  void ReadInBlocksOf(int file, std::size_t bytes, Site site);
  // Closing a number that is not open does nothing.
  void Close(int file, Site site);

  // Writes out and closes every open file, ignoring failures: the program is
  // ending, and a failure has already been reported or is being reported.
  void CloseAll();
  bool IsOpen(int file) const;

  void Delete(std::string_view name, Site site);
  void Rename(std::string_view from, std::string_view to, Site site);

 private:
  RecordFile& Get(int file, Site site);
  // The lowest free number, its slot made ready before any handle is opened,
  // so that no handle is lost when memory runs out.
  std::vector<std::unique_ptr<RecordFile>>::iterator FreeSlot();
  int OpenAs(std::string_view name, std::uint32_t record_length, Site site, Access access,
             bool read_only, Spelling spelling);
  // Makes an open handle the file in `slot`, of the given access.
  int Adopt(std::vector<std::unique_ptr<RecordFile>>::iterator slot, FileSystem::Handle handle,
            std::uint32_t record_length, Access access);

  FileSystem& fs_;
  std::vector<std::unique_ptr<RecordFile>> files_;  // index = number - 1
  std::vector<CreatedFile> created_;
  std::function<void(const CreatedFile&)> made_;
  std::function<void(const std::string&)> making_;
  std::uint32_t create_permissions_ = 0666;
  int group_of_ = 0;  // the open file whose group new files get
  std::vector<std::string> deleted_;
};

}  // namespace dupsweep
