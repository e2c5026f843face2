#include "platform/wildcard.h"

#include <string>
#include <vector>

#include "platform/text_case.h"

namespace dupsweep {
namespace {

// Length of the UTF-8 character that starts at text[i]: the length its lead
// byte announces, as far as continuation bytes follow; any other byte is a
// character of its own.
std::size_t CharLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t announced = lead >= 0xF0 && lead <= 0xF7   ? 4
                                : lead >= 0xE0 && lead <= 0xEF ? 3
                                : lead >= 0xC0 && lead <= 0xDF ? 2
                                                               : 1;
  std::size_t n = 1;
  while (n < announced && i + n < text.size() &&
         (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = CharLength(text, i);
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

}  // namespace

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool WildcardMatch(std::string_view pattern_in, std::string_view name_in) {
  const std::string pattern_text = UpperCase(pattern_in);
  const std::string name_text = UpperCase(name_in);
  const std::vector<std::string_view> pattern = Characters(pattern_text);
  const std::vector<std::string_view> name = Characters(name_text);
  // Iterative matcher with one back-track point, over whole characters:
  // linear in practice and never exponential, whatever the pattern.
  std::size_t p = 0, n = 0;
  std::size_t star_p = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == "*") {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == "?" || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star_p != std::string::npos) {
      p = star_p;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == "*") ++p;
  return p == pattern.size();
}

}  // namespace dupsweep
