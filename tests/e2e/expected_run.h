// What a piped run must show, worked out without the program's code.
#pragma once

// What a run must show, worked out here without the program's code: the
// lines of a piped transcript of a conversion (the reference conversion of
// the log gives its counts).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "reference_conversion.h"

namespace dupsweep::e2e {

using testing::Conversion;
using testing::Convert;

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
inline std::vector<std::string> TranscriptLines(const OutputNamesOf& names, const Conversion& run,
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
