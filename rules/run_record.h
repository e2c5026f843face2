#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dupsweep {

// What a run writes down before it moves the log aside: the log's name as the
// folder spells it, its size in bytes, and the name it is moved to. A later
// run that finds the record with the log under that name and of that size
// knows that the run was killed before it finished, and can put the disk
// back.
struct RunRecordFacts {
  std::string log_file;
  std::uint64_t log_size = 0;
  std::string old_file;

  bool operator==(const RunRecordFacts&) const = default;
};

// The record's bytes: the first line says whose file it is; each name is
// written with its length, so that any byte a name may hold (a line feed
// too) reads back as it was.
//
//   DupSweep run record 1
//   log 8:SCAN.LOG
//   size 2800
//   old 8:SCAN.OLD
std::string EncodeRunRecord(const RunRecordFacts& facts);

struct DecodedRunRecord {
  enum class Kind {
    kForeign,   // the first line is not ours: somebody else's file
    kCutShort,  // nothing but the start of our first line, if that: the run
                // that created it was killed before it had written it
    kDamaged,   // ours, but not whole or not readable
    kValid,
  };
  Kind kind = Kind::kForeign;
  RunRecordFacts facts;
};
DecodedRunRecord DecodeRunRecord(std::string_view bytes);

// Longer than any record: what is read of a file under the record's name.
inline constexpr std::size_t kRunRecordReadLimit = 1 << 16;

}  // namespace dupsweep
