// The scanner's 70-byte log record, and the key of the signature it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logrec/hex_to_key.h"

namespace dupsweep {

// One line of the scanner's log: 60 bytes of text, an eight-digit
// hexadecimal signature in columns 61 to 68, and two bytes of line end. The
// record is copied byte for byte; only the signature is ever interpreted.
struct LogRecord {
  static constexpr std::uint32_t kLength = 70;
  static constexpr std::size_t kTextLength = 60;
  static constexpr std::size_t kSignatureLength = 8;
  static constexpr std::size_t kLineEndLength = 2;

  std::array<char, kTextLength> Text;
  std::array<char, kSignatureLength> Signature;
  std::array<unsigned char, kLineEndLength> LineEnd;  // a 16-bit value, low byte first
};
static_assert(sizeof(LogRecord) == LogRecord::kLength, "a log record is 70 bytes on disk");

// The key of the record that starts at `record`: that of its signature.
inline std::uint32_t KeyOfRecord(const char* record) {
  return HexToKey(
      std::string_view(record + offsetof(LogRecord, Signature), LogRecord::kSignatureLength));
}

}  // namespace dupsweep
