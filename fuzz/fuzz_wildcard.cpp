// WildcardMatch against a plain recursive matcher of the same rule, on short
// patterns and names: both sides are compared after UpperCase, "?" takes
// one character, "*" any run of characters, any other byte matches itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace {

constexpr std::size_t kLongest = 24;

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The bytes of the character at `at`: a lead byte with the continuation
// bytes that UTF-8 gives it; any other byte alone.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t length = 1;
  while (length < wanted && at + length < text.size() &&
         IsContinuation(static_cast<unsigned char>(text[at + length]))) {
    ++length;
  }
  return length;
}

class Reference {
 public:
  Reference(std::string pattern, std::string name)
      : pattern_(std::move(pattern)),
        name_(std::move(name)),
        memo_((pattern_.size() + 1) * (name_.size() + 1), -1) {}

  bool Match(std::size_t p, std::size_t n) {
    signed char& known = memo_[p * (name_.size() + 1) + n];
    if (known < 0) known = Compute(p, n) ? 1 : 0;
    return known == 1;
  }

 private:
  bool Compute(std::size_t p, std::size_t n) {
    if (p == pattern_.size()) return n == name_.size();
    if (pattern_[p] == '*') {
      return Match(p + 1, n) || (n < name_.size() && Match(p, n + CharacterLength(name_, n)));
    }
    if (n == name_.size()) return false;
    if (pattern_[p] == '?') return Match(p + 1, n + CharacterLength(name_, n));
    return pattern_[p] == name_[n] && Match(p + 1, n + 1);
  }

  std::string pattern_;
  std::string name_;
  std::vector<signed char> memo_;
};

// Whether every character of the text is a well-formed UTF-8 sequence.
bool IsWellFormed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = CharacterLength(text, i);
    const std::size_t wanted = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (IsContinuation(lead) || lead >= 0xF8 || length != wanted) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dupsweep::fuzz::Shown;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Pattern, a zero byte, name.
  const std::size_t zero = bytes.find('\0');
  const std::string_view pattern = bytes.substr(0, zero);
  const std::string_view name = zero == std::string_view::npos ? "" : bytes.substr(zero + 1);
  const bool matched = dupsweep::WildcardMatch(pattern, name);  // any length: no failure
  if (pattern.size() > kLongest || name.size() > kLongest) return 0;

  const std::string what = "pattern " + Shown(pattern) + ", name " + Shown(name);
  FUZZ_CHECK(dupsweep::WildcardMatch("*", name), what);
  FUZZ_CHECK(dupsweep::WildcardMatch(name, name) || dupsweep::HasWildcard(name), what);
  // Where a side is no well-formed UTF-8, its bytes have no one reading as
  // characters (a pattern byte may then match part of a character).
  if (!IsWellFormed(pattern) || !IsWellFormed(name)) return 0;
  Reference reference(dupsweep::UpperCase(pattern), dupsweep::UpperCase(name));
  FUZZ_CHECK(matched == reference.Match(0, 0), what + (matched ? " matched" : " did not match"));
  return 0;
}
