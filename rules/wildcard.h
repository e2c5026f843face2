// The wildcards of a name: whether it holds one, and how an entry matches it.
#pragma once

#include <string_view>

namespace dupsweep {

// True when the text holds "*" or "?". On Windows the question mark of the
// long-path prefix that a name may start with does not count.
bool HasWildcard(std::string_view name);

// Matches one directory entry against one name component. "?" stands for one
// character (a whole UTF-8 sequence), "*" for any run of characters, and both
// sides are compared after UpperCase, so the match ignores case as the
// program's name resolution does.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace dupsweep
