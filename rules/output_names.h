#pragma once

#include <string>
#include <string_view>

#include "rules/base_name.h"

namespace dupsweep {

// The three companion names of a log: its base name and ".OLD", ".TRE",
// ".DUP".
struct OutputNames {
  std::string old_file;
  std::string tree_file;
  std::string dup_file;
};

inline OutputNames DeriveOutputNames(std::string_view log_file) {
  const std::string base = BaseName(log_file);
  return {base + ".OLD", base + ".TRE", base + ".DUP"};
}

}  // namespace dupsweep
