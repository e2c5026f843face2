// One 16-byte node of the index file, encoded and decoded least significant byte first.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace dupsweep {

// One 16-byte record of the index file: a key, the new-log record that
// brought it in, and the record numbers of the two children (0 for none).
// All four are stored least significant byte first.
struct IndexNode {
  static constexpr std::uint32_t kLength = 16;

  std::uint32_t Key = 0;
  std::uint32_t LineNo = 0;
  std::uint32_t Left = 0;
  std::uint32_t Right = 0;

  using Bytes = std::array<unsigned char, kLength>;

  Bytes Encode() const {
    Bytes b{};
    const std::uint32_t fields[4] = {Key, LineNo, Left, Right};
    for (int f = 0; f < 4; ++f) {
      for (int i = 0; i < 4; ++i) b[f * 4 + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
    }
    return b;
  }

  static IndexNode Decode(const Bytes& b) {
    std::uint32_t fields[4] = {};
    for (int f = 0; f < 4; ++f) {
      for (int i = 0; i < 4; ++i) fields[f] |= static_cast<std::uint32_t>(b[f * 4 + i]) << (8 * i);
    }
    return IndexNode{fields[0], fields[1], fields[2], fields[3]};
  }

  bool operator==(const IndexNode&) const = default;
};

// A node kept in memory as the index file holds it, so that many can go to
// the file in one write: the four fields, each least significant byte first
// whatever the machine's own order.
struct StoredNode {
  static constexpr std::uint32_t InFileOrder(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
      return v;
    } else {
      return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
    }
  }

  StoredNode() = default;
  StoredNode(std::uint32_t key, std::uint32_t line_no)
      : fields{InFileOrder(key), InFileOrder(line_no), 0, 0} {}
  void SetLinks(std::uint32_t left, std::uint32_t right) {
    fields[2] = InFileOrder(left);
    fields[3] = InFileOrder(right);
  }

  std::array<std::uint32_t, 4> fields{};
};
static_assert(sizeof(StoredNode) == IndexNode::kLength, "a stored node is its record's bytes");

}  // namespace dupsweep
