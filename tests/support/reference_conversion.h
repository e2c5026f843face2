// The reference conversion: what converting a log writes, worked out without the program.
#pragma once

// What a conversion of a log writes, worked out here without the program's
// code: the first record of every signature goes to the new log, every repeat
// to the duplicates file, and the index file is a plain binary search tree of
// the keys in order of first appearance, never rebalanced, with the node reads
// of every record counted.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::testing {

inline constexpr std::size_t kRecordBytes = 70;
inline constexpr std::size_t kNodeBytes = 16;

// The key of the eight signature bytes: a "-" anywhere gives 0; otherwise
// each byte's value is (code - 37h) from "A" up, else (code - 30h) mod 256,
// and each pair gives one byte, the first value cut to its low four bits.
inline std::uint32_t ReferenceKey(std::string_view signature) {
  if (signature.find('-') != std::string_view::npos) return 0;
  auto value = [](char c) -> std::uint8_t {
    const auto code = static_cast<std::uint8_t>(c);
    return static_cast<std::uint8_t>(code >= 0x41 ? code - 0x37 : code - 0x30);
  };
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < 8; i += 2) {
    const auto byte = static_cast<std::uint8_t>(
        static_cast<std::uint8_t>(value(signature[i]) << 4) | value(signature[i + 1]));
    key = (key << 8) | byte;
  }
  return key;
}

// A 32-bit number as the index file holds it, least significant byte first.
inline void AppendLE(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct Conversion {
  std::string new_log;
  std::string dups;
  std::string tree;
  std::uint32_t lines = 0;  // the records converted
  std::uint32_t dupes = 0;
  std::uint32_t worst = 0;  // the most node reads of one record
};

// The files and counts of a conversion of the log's first `records` records.
inline Conversion ConvertPrefix(std::string_view log, std::size_t records) {
  struct Node {
    std::uint32_t key, line, left, right;
  };
  std::vector<Node> nodes;
  Conversion result;
  records = std::min(records, log.size() / kRecordBytes);
  result.lines = static_cast<std::uint32_t>(records);
  for (std::size_t n = 0; n < records; ++n) {
    const std::string_view record = log.substr(n * kRecordBytes, kRecordBytes);
    const std::uint32_t key = ReferenceKey(record.substr(60, 8));
    const auto next = static_cast<std::uint32_t>(nodes.size() + 1);
    bool repeat = false;
    std::uint32_t reads = 0;
    if (!nodes.empty()) {
      std::uint32_t at = 1;
      while (true) {
        ++reads;
        Node& node = nodes[at - 1];
        if (key == node.key) {
          repeat = true;
          break;
        }
        std::uint32_t& link = key < node.key ? node.left : node.right;
        if (link == 0) {
          link = next;
          break;
        }
        at = link;
      }
    }
    result.worst = std::max(result.worst, reads);
    if (repeat) {
      result.dups.append(record);
      ++result.dupes;
    } else {
      nodes.push_back({key, next, 0, 0});
      result.new_log.append(record);
    }
  }
  if (nodes.empty()) result.tree.assign(kNodeBytes, '\0');  // the empty root
  for (const Node& node : nodes) {
    for (const std::uint32_t v : {node.key, node.line, node.left, node.right}) {
      AppendLE(result.tree, v);
    }
  }
  return result;
}

inline Conversion Convert(std::string_view log) {
  return ConvertPrefix(log, log.size() / kRecordBytes);
}

}  // namespace dupsweep::testing
