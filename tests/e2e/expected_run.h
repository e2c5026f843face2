#pragma once

// What a run must produce, worked out here without the program's code: the
// signature keys, a plain binary search tree of them, the files of a
// conversion and the lines of a piped transcript.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace dupsweep::e2e {

inline constexpr std::size_t kRecord = 70;

// The key of the eight signature bytes: a "-" anywhere gives 0; otherwise
// each byte's value is (code - 37h) from "A" up, else (code - 30h) mod 256,
// and each pair gives one byte, the first value cut to its low four bits.
inline std::uint32_t ExpectedKey(std::string_view signature) {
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

struct ExpectedConversion {
  std::string new_log;
  std::string dups;
  std::string tree;
  std::uint32_t lines = 0;
  std::uint32_t dupes = 0;
  std::uint32_t worst = 0;
};

inline void PutLE(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Converts a log the long way: one tree node per distinct key, in order of
// first appearance, never rebalanced; node reads counted per record.
inline ExpectedConversion Convert(const std::string& log) {
  struct Node {
    std::uint32_t key, line, left, right;
  };
  std::vector<Node> nodes;
  ExpectedConversion result;
  result.lines = static_cast<std::uint32_t>(log.size() / kRecord);
  for (std::uint32_t n = 0; n < result.lines; ++n) {
    const std::string record = log.substr(n * kRecord, kRecord);
    const std::uint32_t key = ExpectedKey(std::string_view(record).substr(60, 8));
    const auto next = static_cast<std::uint32_t>(nodes.size() + 1);
    bool found = false;
    std::uint32_t reads = 0;
    if (!nodes.empty()) {
      std::uint32_t at = 1;
      while (true) {
        ++reads;
        Node& node = nodes[at - 1];
        if (key == node.key) {
          found = true;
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
    if (reads > result.worst) result.worst = reads;
    if (found) {
      result.dups += record;
      ++result.dupes;
    } else {
      nodes.push_back({key, next, 0, 0});
      result.new_log += record;
    }
  }
  if (nodes.empty()) result.tree.assign(16, '\0');
  for (const Node& node : nodes) {
    for (const std::uint32_t v : {node.key, node.line, node.left, node.right}) {
      PutLE(result.tree, v);
    }
  }
  return result;
}

// A number as the program prints counts: a blank, the digits, a blank.
inline std::string Num(std::uint64_t n) {
  std::string text(1, ' ');
  text.append(std::to_string(n)).push_back(' ');
  return text;
}

inline std::string SurveyLine(const std::string& name, std::uint32_t lines) {
  char estimate[32];
  std::snprintf(estimate, sizeof estimate, "%6.2f", lines / 1050.0);
  return "Old LOG file: " + name + ", (" + Num(lines) + " lines, Approx. " + estimate +
         " minute(s))";
}

inline const std::string kPrompt = "Do you want to proceed (y/N)? ";
inline const std::string kTimesPattern =
    "Started at ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9], "
    "Ended at ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]";

// The lines up to and including the prompt with its echo.
inline std::vector<std::string> DialogueLines(const std::string& name, std::uint32_t lines,
                                              const std::string& echo) {
  return {"DupSweep 1.2, PicScan 4.0 Log Conversion Utility",
          "Keeps the first line of every signature and moves the repeats aside.", "",
          SurveyLine(name, lines), kPrompt + echo};
}

struct OutputNamesOf {
  std::string log, tree, dup;
};

// The whole transcript of a confirmed piped run; the times line is a pattern
// (kTimesPattern).
inline std::vector<std::string> TranscriptLines(const OutputNamesOf& names,
                                                const ExpectedConversion& run,
                                                const std::string& echo = "y") {
  std::vector<std::string> lines = DialogueLines(names.log, run.lines, echo);
  const std::vector<std::string> rest = {
      "",
      "New LOG file: " + names.log,
      "    TRE file: " + names.tree,
      "    DUP file: " + names.dup,
      "",
      run.lines == 0 ? "" : "Working on line: " + Num(run.lines)};
  lines.insert(lines.end(), rest.begin(), rest.end());
  if (run.dupes != 0) {
    lines.push_back("");
    lines.push_back("Dupe(s) found: " + Num(run.dupes));
  }
  lines.push_back("Worst case: " + Num(run.worst) + " disk accesses.");
  lines.push_back(kTimesPattern);
  lines.push_back("Done!");
  return lines;
}

// Splits a transcript at its line ends; a text that ends with a line end has
// no empty last piece, one that does not keeps its unfinished last line.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace dupsweep::e2e
