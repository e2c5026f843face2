// The program's one case rule: ASCII letters and seven accented UTF-8 ones.
#include "rules/upper_case.h"

namespace dupsweep {
namespace {

// Second bytes of the two-byte UTF-8 forms (lead byte C3h) of the seven
// accented letters; the capital of each is 20h lower.
bool IsFoldedAccent(unsigned char second) {
  switch (second) {
    case 0xA4:  // ä
    case 0xB6:  // ö
    case 0xBC:  // ü
    case 0xA9:  // é
    case 0xB1:  // ñ
    case 0xA5:  // å
    case 0xA7:  // ç
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - ('a' - 'A'));
    } else if (c == 0xC3 && i + 1 < out.size() &&
               IsFoldedAccent(static_cast<unsigned char>(out[i + 1]))) {
      out[i + 1] = static_cast<char>(static_cast<unsigned char>(out[i + 1]) - 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace dupsweep
