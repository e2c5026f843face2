// Matching a name against "*" and "?" by whole characters, with one back-track point.
#include "rules/wildcard.h"

#include <string>
#include <vector>

#include "rules/upper_case.h"
#include "rules/utf8.h"

namespace dupsweep {
namespace {

std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8::CharLength(text, i);
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

}  // namespace

bool HasWildcard(std::string_view name) {
#ifdef _WIN32
  // The long-path prefix (\\?\, or //?/) holds a question mark that is no
  // wildcard.
  if (name.starts_with("\\\\?\\") || name.starts_with("//?/")) name.remove_prefix(4);
#endif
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
