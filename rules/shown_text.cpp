// Names made safe to show: control characters found, replaced or escaped.
#include "rules/shown_text.h"

#include <cstddef>
#include <cstdint>

namespace dupsweep {
namespace {

std::uint8_t Byte(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

// The length of the well-formed UTF-8 character at text[i] (no overlong
// form, no surrogate, nothing above U+10FFFF), or 0 when the byte there
// starts none.
std::size_t WellFormedLength(std::string_view text, std::size_t i) {
  const std::uint8_t lead = Byte(text, i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const std::uint8_t next = Byte(text, i + k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
  }
  return length;
}

// What stands at text[i]: a control character, another well-formed
// character, or a byte outside any character; and how many bytes it takes.
struct Piece {
  enum class Kind { kControl, kCharacter, kStray };
  Kind kind;
  std::size_t length;
};

Piece PieceAt(std::string_view text, std::size_t i) {
  const std::uint8_t byte = Byte(text, i);
  if (byte < 0x20 || byte == 0x7F) return {Piece::Kind::kControl, 1};
  const std::size_t length = WellFormedLength(text, i);
  if (length == 0) {
    const bool c1 = byte >= 0x80 && byte <= 0x9F;
    return {c1 ? Piece::Kind::kControl : Piece::Kind::kStray, 1};
  }
  if (length == 2 && byte == 0xC2 && Byte(text, i + 1) <= 0x9F) {
    return {Piece::Kind::kControl, 2};  // U+0080 to U+009F
  }
  return {Piece::Kind::kCharacter, length};
}

void AppendEscaped(std::string& out, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
}

}  // namespace

bool HasControlCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Piece piece = PieceAt(text, i);
    if (piece.kind == Piece::Kind::kControl) return true;
    i += piece.length;
  }
  return false;
}

std::string WithControlsAsQuestionMarks(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Piece piece = PieceAt(text, i);
    if (piece.kind == Piece::Kind::kControl) {
      shown += '?';
    } else {
      shown.append(text.substr(i, piece.length));
    }
    i += piece.length;
  }
  return shown;
}

std::string WithControlsEscaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Piece piece = PieceAt(text, i);
    if (piece.kind == Piece::Kind::kCharacter) {
      shown.append(text.substr(i, piece.length));
    } else {
      AppendEscaped(shown, text.substr(i, piece.length));
    }
    i += piece.length;
  }
  return shown;
}

}  // namespace dupsweep
