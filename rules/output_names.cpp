// The base name of a log: its name up to the first period.
#include "rules/output_names.h"

namespace dupsweep {

std::string BaseName(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

}  // namespace dupsweep
