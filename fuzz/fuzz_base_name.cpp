// BaseName on any bytes: the characters before the first period, the whole
// name without one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rules/output_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dupsweep::fuzz::Shown;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string base = dupsweep::BaseName(name);
  FUZZ_CHECK(name.substr(0, base.size()) == base, Shown(name) + " gave " + Shown(base));
  FUZZ_CHECK(base.find('.') == std::string::npos, Shown(name) + " gave " + Shown(base));
  FUZZ_CHECK(base.size() == name.size() || name[base.size()] == '.',
             Shown(name) + " gave " + Shown(base));
  return 0;
}
