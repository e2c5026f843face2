// Log records and logs built for tests: text, signature, line end.
#pragma once

// Builds log records and logs for tests: 60 bytes of text, the signature in
// columns 61 to 68, CR LF.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::testing {

// A 70-byte record: the text, cut or padded with blanks to 60 bytes, the
// signature's first eight characters (padded with zeros), the line end.
inline std::string RecordOfText(std::string_view text, std::string_view signature,
                                std::string_view line_end = "\r\n") {
  std::string record(text.substr(0, 60));
  record.resize(60, ' ');
  record.append(signature.substr(0, 8));
  record.append(8 - std::min<std::size_t>(8, signature.size()), '0');
  record.append(line_end.substr(0, 2));
  return record;
}

// A record whose text names picture number `n` and whose signature is the
// eight given characters.
inline std::string Record(std::string_view signature, int n = 0,
                          std::string_view line_end = "\r\n") {
  return RecordOfText("/pictures/img" + std::to_string(n) + ".jpg", signature, line_end);
}

// The key written as eight upper-case hexadecimal digits.
inline std::string SignatureOf(std::uint32_t key) {
  char signature[9];
  std::snprintf(signature, sizeof signature, "%08X", key);
  return signature;
}

inline std::string RecordForKey(std::uint32_t key, int n = 0) {
  return Record(SignatureOf(key), n);
}

inline std::string LogOfKeys(const std::vector<std::uint32_t>& keys) {
  std::string log;
  int n = 0;
  for (const std::uint32_t key : keys) log += RecordForKey(key, ++n);
  return log;
}

// The log of `keys`, each record with a file name of its own in a folder
// named after `seed`.
inline std::string ScanLog(const std::vector<std::uint32_t>& keys, std::uint32_t seed) {
  std::string log;
  log.reserve(keys.size() * 70);
  for (std::size_t n = 1; n <= keys.size(); ++n) {
    log += RecordOfText("/scans/" + std::to_string(seed) + "/img" + std::to_string(n) + ".jpg",
                        SignatureOf(keys[n - 1]));
  }
  return log;
}

// A log of `count` records drawing their signatures from `distinct`
// different keys, the same log for the same seed.
inline std::string MakeLog(std::uint32_t count, std::uint32_t distinct, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::set<std::uint32_t> chosen;
  while (chosen.size() < distinct) chosen.insert(static_cast<std::uint32_t>(random()));
  const std::vector<std::uint32_t> keys(chosen.begin(), chosen.end());
  std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
  std::vector<std::uint32_t> signatures(count);
  for (std::uint32_t& key : signatures) key = keys[pick(random)];
  return ScanLog(signatures, seed);
}

// A log of `count` records whose signatures are all different keys, in no
// order, the same log for the same seed.
inline std::string MakeDistinctLog(std::uint32_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::set<std::uint32_t> chosen;
  while (chosen.size() < count) chosen.insert(static_cast<std::uint32_t>(random()));
  std::vector<std::uint32_t> keys(chosen.begin(), chosen.end());
  std::shuffle(keys.begin(), keys.end(), random);
  return ScanLog(keys, seed);
}

}  // namespace dupsweep::testing
