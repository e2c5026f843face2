// The fault tests' logs, the reference conversion of them, and how a left disk compares.
#pragma once

// The fault tests' view of a conversion: the logs they make, what a
// conversion of them or of their first records writes (the reference
// conversion), and how the files a stopped or failed run left compare with
// it. Their logs' signatures are eight upper-case hexadecimal digits, so
// equal signature texts are equal keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "log_builder.h"
#include "reference_conversion.h"

namespace dupsweep::faults {

using testing::AppendLE;
using testing::Conversion;
using testing::Convert;
using testing::ConvertPrefix;
using testing::MakeDistinctLog;
using testing::MakeLog;

inline constexpr std::size_t kRecord = testing::kRecordBytes;
inline constexpr std::size_t kNode = testing::kNodeBytes;

// The fewest records from the start of the log that hold `keys` distinct
// signatures.
inline std::size_t RecordsWithKeys(const std::string& log, std::size_t keys) {
  std::set<std::string> seen;
  std::size_t n = 0;
  while (seen.size() < keys && n < log.size() / kRecord)
    seen.insert(log.substr(n++ * kRecord + 60, 8));
  return n;
}

// `part` is the first bytes of `whole`, and, with a record length, holds
// whole records only.
inline ::testing::AssertionResult IsPrefix(const std::string& part, const std::string& whole,
                                           std::size_t record_length = 1) {
  if (part.size() > whole.size()) {
    return ::testing::AssertionFailure()
           << part.size() << " bytes, longer than the " << whole.size() << " expected";
  }
  if (whole.compare(0, part.size(), part) != 0) {
    std::size_t at = 0;
    while (part[at] == whole[at]) ++at;
    return ::testing::AssertionFailure() << "differs at byte " << at;
  }
  if (part.size() % record_length != 0) {
    return ::testing::AssertionFailure()
           << part.size() << " bytes: a partial record of " << part.size() % record_length;
  }
  return ::testing::AssertionSuccess();
}

// The same bytes; on a difference, where it starts, not the whole text.
inline ::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected, first difference at byte " << at;
}

// The number of records, counted from the start of the log, whose
// conversion the two outputs hold exactly: each record in its file, none
// missing. -1 when they hold no such state.
inline long ProcessedRecords(const std::string& log, const std::string& new_log,
                             const std::string& dups) {
  if (new_log.size() % kRecord != 0 || dups.size() % kRecord != 0) return -1;
  const std::size_t records = (new_log.size() + dups.size()) / kRecord;
  if (records > log.size() / kRecord) return -1;
  const Conversion expected = ConvertPrefix(log, records);
  if (expected.new_log != new_log || expected.dups != dups) return -1;
  return static_cast<long>(records);
}

// The regular files in a directory (not below it), with their bytes.
inline std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes(static_cast<std::size_t>(entry.file_size()), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    files[entry.path().filename().string()] = std::move(bytes);
  }
  return files;
}

// The console's last text is the failure report "Error <number> at
// pgm-ctr: <site>" on a line of its own.
inline ::testing::AssertionResult EndsWithReport(const std::string& out, int number, int site) {
  const std::string report =
      "\nError " + std::to_string(number) + " at pgm-ctr: " + std::to_string(site);
  if (out.size() >= report.size() &&
      out.compare(out.size() - report.size(), report.size(), report) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the output does not end with \"" << report.substr(1) << "\" on a line of its own: \""
         << out.substr(out.size() - std::min<std::size_t>(out.size(), 60)) << "\"";
}

}  // namespace dupsweep::faults
