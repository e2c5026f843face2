#pragma once

// What a conversion of a log writes, worked out without the program's code,
// for logs whose signatures are eight upper-case hexadecimal digits (so equal
// signature texts are equal keys): the first record of every signature goes
// to the new log, every repeat to the duplicates file, and the index file is
// a plain binary search tree of the keys in order of first appearance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::faults {

inline constexpr std::size_t kRecord = 70;
inline constexpr std::size_t kNode = 16;

// Record n of a log made with `seed`: a file name of its own and `key`.
inline void AppendRecord(std::string& log, std::uint32_t seed, std::uint32_t n, std::uint32_t key) {
  char record[kRecord + 1];
  std::snprintf(record, sizeof record, "%-60s%08X\r\n",
                ("/scans/" + std::to_string(seed) + "/img" + std::to_string(n) + ".jpg").c_str(),
                key);
  log.append(record, kRecord);
}

// A log of `count` records drawing their signatures from `distinct`
// different keys, the same log for the same seed.
inline std::string MakeLog(std::uint32_t count, std::uint32_t distinct, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::set<std::uint32_t> chosen;
  while (chosen.size() < distinct) chosen.insert(static_cast<std::uint32_t>(random()));
  const std::vector<std::uint32_t> keys(chosen.begin(), chosen.end());
  std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
  std::string log;
  log.reserve(static_cast<std::size_t>(count) * kRecord);
  for (std::uint32_t n = 1; n <= count; ++n) AppendRecord(log, seed, n, keys[pick(random)]);
  return log;
}

// A log of `count` records whose signatures are all different keys, in no
// order, the same log for the same seed.
inline std::string MakeDistinctLog(std::uint32_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::set<std::uint32_t> chosen;
  while (chosen.size() < count) chosen.insert(static_cast<std::uint32_t>(random()));
  std::vector<std::uint32_t> keys(chosen.begin(), chosen.end());
  std::shuffle(keys.begin(), keys.end(), random);
  std::string log;
  log.reserve(static_cast<std::size_t>(count) * kRecord);
  for (std::uint32_t n = 1; n <= count; ++n) AppendRecord(log, seed, n, keys[n - 1]);
  return log;
}

struct Conversion {
  std::string new_log;
  std::string dups;
  std::string tree;
};

inline void AppendLE(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The files a conversion of the log's first `records` records leaves.
inline Conversion ConvertPrefix(const std::string& log, std::size_t records) {
  struct Node {
    std::uint32_t key, line, left, right;
  };
  std::vector<Node> nodes;
  Conversion out;
  records = std::min(records, log.size() / kRecord);
  for (std::size_t n = 0; n < records; ++n) {
    const std::string_view record = std::string_view(log).substr(n * kRecord, kRecord);
    std::uint32_t key = 0;
    for (const char digit : record.substr(60, 8)) {
      key = key * 16 + static_cast<std::uint32_t>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
    }
    bool repeat = false;
    if (!nodes.empty()) {
      std::size_t at = 0;
      while (true) {
        if (nodes[at].key == key) {
          repeat = true;
          break;
        }
        std::uint32_t& link = key < nodes[at].key ? nodes[at].left : nodes[at].right;
        if (link == 0) {
          link = static_cast<std::uint32_t>(nodes.size() + 1);
          break;
        }
        at = link - 1;
      }
    }
    if (repeat) {
      out.dups.append(record);
    } else {
      nodes.push_back({key, static_cast<std::uint32_t>(nodes.size() + 1), 0, 0});
      out.new_log.append(record);
    }
  }
  if (nodes.empty()) out.tree.assign(kNode, '\0');  // the empty root
  for (const Node& node : nodes) {
    for (const std::uint32_t v : {node.key, node.line, node.left, node.right})
      AppendLE(out.tree, v);
  }
  return out;
}

inline Conversion Convert(const std::string& log) {
  return ConvertPrefix(log, log.size() / kRecord);
}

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
