// A record file with one transfer per record, at the record's own position.
#pragma once

#include "files/record_file.h"

namespace dupsweep {

// A record file read and written one record at a time, each transfer at the
// record's own position, nothing held back.
class PerRecordFile final : public RecordFile {
 public:
  using RecordFile::RecordFile;

  void Read(std::uint32_t record, char* out, Site site) override;
  void Write(std::uint32_t record, const char* in, Site site) override;
};

}  // namespace dupsweep
