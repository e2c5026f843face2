#pragma once

#include <string>
#include <string_view>

namespace dupsweep {

// The characters before the first period of the name, or the whole name when
// it has none. A period in a directory part cuts the name there.
std::string BaseName(std::string_view name);

}  // namespace dupsweep
