#include "platform/wildcard.h"

#include <string>

#include "platform/text_case.h"

namespace dupsweep {
namespace {

// Length of the UTF-8 character that starts at text[i]; a stray byte counts
// as a character of its own.
std::size_t CharLength(std::string_view text, std::size_t i) {
  std::size_t n = 1;
  if (static_cast<unsigned char>(text[i]) >= 0xC0) {
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
      ++n;
    }
  }
  return n;
}

}  // namespace

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern_in, std::string_view name_in) {
  const std::string pattern = UpperCase(pattern_in);
  const std::string name = UpperCase(name_in);
  // Iterative matcher with one back-track point: linear in practice and never
  // exponential, whatever the pattern.
  std::size_t p = 0, n = 0;
  std::size_t star_p = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star_p != std::string::npos) {
      p = star_p;
      star_n += CharLength(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace dupsweep
