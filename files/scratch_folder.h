// Temporary files beside the log under names no log, output or record can have.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/fatal_error.h"
#include "files/scratch_files.h"
#include "platform/file_system.h"

namespace dupsweep {

// The places that work on temporary files; a failure there is reported with
// one of these numbers.
struct ScratchSites {
  Site create;
  Site write;
  Site read;
  Site truncate;
  Site remove;
};

// Temporary files beside the log: `prefix` (the log's folder and base name
// and "-DUPSWEEP-"), a number and ".TMP". A log's name is its base or the
// base, a period and more, and the outputs are the base and a period and
// more too, so a name with a hyphen after the base is never the log's nor
// an output's, in any letter case; nor the run record's, which has no number.
// Each is created exclusively, for its owner alone, and deleted as soon as
// it is not needed; whatever is left when this object goes (a failure or a
// stop on the way) is deleted then.
class ScratchFolder final : public ScratchFiles {
 public:
  // `made` hears of each file just before it is made, by the last
  // component of its name; it may throw, and the file is then not made.
  // `identified` hears, once it is made and before anything is written to
  // it, who it is; it may throw too, and the file is then deleted.
  ScratchFolder(FileSystem& fs, std::string prefix, const ScratchSites& sites,
                std::function<void(const std::string&)> made = {},
                std::function<void(const std::string&, const FileSystem::FileId&)> identified = {});
  // Files that nothing outlives (FileSystem::CreateTemporary), for a run
  // that keeps no record: however it ends, it leaves none behind.
  struct Fleeting {};
  ScratchFolder(FileSystem& fs, std::string prefix, const ScratchSites& sites, Fleeting);
  ~ScratchFolder() override;
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  int Create() override;
  void Write(int file, std::uint64_t offset, const void* data, std::size_t bytes) override;
  void Read(int file, std::uint64_t offset, void* data, std::size_t bytes) override;
  void Truncate(int file, std::uint64_t size) override;
  void Delete(int file) override;

  // How many were made, for the report of a run's needs.
  std::size_t created() const { return created_; }

 private:
  struct Entry {
    std::string name;
    FileSystem::Handle handle;
    bool open = false;
    bool removed = false;
  };
  Entry& Get(int file);

  FileSystem& fs_;
  std::string prefix_;
  ScratchSites sites_;
  std::vector<Entry> files_;  // by number - 1
  std::uint64_t next_name_ = 1;
  std::size_t created_ = 0;
  bool fleeting_ = false;
  std::function<void(const std::string&)> made_;
  std::function<void(const std::string&, const FileSystem::FileId&)> identified_;
};

}  // namespace dupsweep
