// Log records: the record layout and the key of a signature.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "logrec/hex_to_key.h"
#include "logrec/log_record.h"

namespace dupsweep {
namespace {

TEST(LogRecord, HoldsTextSignatureAndLineEndBackToBackIn70Bytes) {
  EXPECT_EQ(sizeof(LogRecord), 70u);
  EXPECT_EQ(offsetof(LogRecord, Text), 0u);
  EXPECT_EQ(offsetof(LogRecord, Signature), 60u);
  EXPECT_EQ(offsetof(LogRecord, LineEnd), 68u);
}

TEST(HexToKey, TurnsEightCharactersIntoTheKeyByTheDigitRule) {
  const std::pair<std::string, std::uint32_t> rows[] = {
      {"0000000A", 10},
      {"1234ABCD", 0x1234ABCDu},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"80000000", 0x80000000u},
      {"7FFFFFFF", 0x7FFFFFFFu},
      {"00000000", 0},
      {"00000001", 1},
      // A "-" anywhere makes the key 0.
      {"--------", 0},
      {"-FFFFFFF", 0},
      {"FFFFFFF-", 0},
      {"1234-678", 0},
      {"-\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 0},
      // Lower case counts as upper case in the first column of a pair and
      // not in the second.
      {"0000000a", 0x2Au},
      {"abcdef01", 0xABEDEF01u},
      {"a0000000", 0xA0000000u},
      {"A0000000", 0xA0000000u},
      {"0a000000", 0x2A000000u},
      {"0000000G", 16},
      {"00000010", 16},
      {"        ", 0xF0F0F0F0u},
      {std::string(8, '\0'), 0xD0D0D0D0u},
      // Bytes above 7Fh: code - 37h, never a negative char.
      {std::string(8, '\xFF'), 0xC8C8C8C8u},
      {"0000000\x80", 0x49u},
      {"", 0},
  };
  for (const auto& [signature, key] : rows) {
    SCOPED_TRACE("\"" + signature + "\"");
    EXPECT_EQ(HexToKey(signature), key);
  }
  EXPECT_GT(HexToKey("80000000"), HexToKey("7FFFFFFF"));
}

// Eight bytes are worked on as one word: every byte value in every column,
// among neighbours that sit on either side of the "A" boundary, must give
// what the rule gives one character at a time, and never disturb another
// column's digit.
TEST(HexToKey, GivesEachColumnItsOwnDigitWhateverItsNeighbours) {
  const auto value = [](unsigned char c) -> std::uint32_t {
    return (c >= 0x41 ? c - 0x37u : c + 256u - 0x30u) % 256u;
  };
  for (const char neighbour : {'0', '@', 'A', 'F', '\x7F', '\x80', '\xFF', '\0'}) {
    for (std::size_t column = 0; column < 8; ++column) {
      for (int c = 0; c < 256; ++c) {
        std::string signature(8, neighbour);
        signature[column] = static_cast<char>(c);
        std::uint32_t key = 0;
        for (std::size_t pair = 0; pair < 4; ++pair) {
          const std::uint32_t high =
              (16 * value(static_cast<unsigned char>(signature[2 * pair]))) % 256;
          key = key << 8 | high | value(static_cast<unsigned char>(signature[2 * pair + 1]));
        }
        if (signature.find('-') != std::string::npos) key = 0;
        ASSERT_EQ(HexToKey(signature), key)
            << "column " << column << ", byte " << c << ", neighbour " << int(neighbour);
      }
    }
  }
}

}  // namespace
}  // namespace dupsweep
