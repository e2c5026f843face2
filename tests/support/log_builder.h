#pragma once

// Builds log records and logs for tests: 60 bytes of text, the signature in
// columns 61 to 68, CR LF.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::testing {

// A 70-byte record whose text names picture number `n` and whose signature
// is the eight given characters.
inline std::string Record(std::string_view signature, int n = 0,
                          std::string_view line_end = "\r\n") {
  char text[61];
  std::snprintf(text, sizeof text, "%-60s", ("/pictures/img" + std::to_string(n) + ".jpg").c_str());
  std::string record(text, 60);
  record.append(signature.substr(0, 8));
  record.append(8 - std::min<std::size_t>(8, signature.size()), '0');
  record.append(line_end.substr(0, 2));
  return record;
}

// A record with the key written as eight upper-case hexadecimal digits.
inline std::string RecordForKey(std::uint32_t key, int n = 0) {
  char signature[9];
  std::snprintf(signature, sizeof signature, "%08X", key);
  return Record(signature, n);
}

inline std::string LogOfKeys(const std::vector<std::uint32_t>& keys) {
  std::string log;
  int n = 0;
  for (const std::uint32_t key : keys) log += RecordForKey(key, ++n);
  return log;
}

}  // namespace dupsweep::testing
