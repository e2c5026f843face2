// The base name of a log: its name up to the first period.
#include "rules/output_names.h"

#include "rules/upper_case.h"

namespace dupsweep {

std::string BaseName(std::string_view name) {
  return std::string(name.substr(0, name.find('.')));
}

std::size_t EntryStart(std::string_view name) {
#ifdef _WIN32
  const std::size_t cut = name.find_last_of("/\\:");
#else
  const std::size_t cut = name.rfind('/');
#endif
  return cut == std::string_view::npos ? 0 : cut + 1;
}

OutputNames DeriveOutputNames(std::string_view log_file) {
  std::string base = BaseName(log_file);
  // A base cut in a folder's name ends in that folder's name, which becomes
  // the entry of the outputs.
  const std::size_t entry = EntryStart(base);
  base.replace(entry, std::string::npos, UpperCase(std::string_view(base).substr(entry)));
  return {base + ".OLD", base + ".TRE", base + ".DUP", base + "-RUN"};
}

}  // namespace dupsweep
