// A record file with one transfer per record, a short read filled with zeros.
#include "files/per_record_file.h"

#include <cstring>

namespace dupsweep {

void PerRecordFile::Read(std::uint32_t record, char* out, Site site) {
  const std::size_t done = ReadAt(Offset(record), out, length_, site);
  std::memset(out + done, 0, length_ - done);
}

void PerRecordFile::Write(std::uint32_t record, const char* in, Site site) {
  WriteAt(Offset(record), in, length_, site);
}

}  // namespace dupsweep
