// Splitting UTF-8 text that may be ill-formed into characters, no byte dropped.
#pragma once

#include <cstddef>
#include <string_view>

namespace dupsweep::utf8 {

// Names and answers are UTF-8 text, but nothing guarantees they are
// well-formed: a stray byte counts as a character of its own, so every text
// splits into characters and no byte is ever dropped.

inline bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length a byte announces as the first of a character: 2 to 4 for a
// lead byte, 1 for any other byte.
inline std::size_t AnnouncedLength(char first) {
  const auto lead = static_cast<unsigned char>(first);
  return lead >= 0xF0 && lead <= 0xF7   ? 4
         : lead >= 0xE0 && lead <= 0xEF ? 3
         : lead >= 0xC0 && lead <= 0xDF ? 2
                                        : 1;
}

// Length of the character that starts at text[i]: the length its lead byte
// announces, as far as continuation bytes follow; any other byte is one.
inline std::size_t CharLength(std::string_view text, std::size_t i) {
  const std::size_t announced = AnnouncedLength(text[i]);
  std::size_t n = 1;
  while (n < announced && i + n < text.size() && IsContinuation(text[i + n])) ++n;
  return n;
}

// Number of characters in the text, as the screen shows them: one column each.
inline int CharCount(std::string_view text) {
  int n = 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) ++n;
  return n;
}

// Length of the text without its last character.
inline std::size_t WithoutLastChar(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) start = i;
  return start;
}

}  // namespace dupsweep::utf8
