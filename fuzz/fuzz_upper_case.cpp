// UpperCase on any bytes: the same length, a second application changes
// nothing, only a-z and the second bytes of the seven folded accented
// letters change, each as described, and valid UTF-8 stays valid.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rules/upper_case.h"

namespace {

bool IsFoldedAccent(unsigned char second) {
  // ä ö ü é ñ å ç after the lead byte C3h.
  return std::string_view("\xA4\xB6\xBC\xA9\xB1\xA5\xA7").find(static_cast<char>(second)) !=
         std::string_view::npos;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dupsweep::UpperCase;
  using dupsweep::fuzz::Shown;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string out = UpperCase(in);
  FUZZ_CHECK(out.size() == in.size(), Shown(in));
  FUZZ_CHECK(UpperCase(out) == out, Shown(in) + " gave " + Shown(out));

  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    const auto u = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      FUZZ_CHECK(u == c - 0x20, Shown(in) + " at " + std::to_string(i));
    } else if (c == 0xC3 && i + 1 < in.size() &&
               IsFoldedAccent(static_cast<unsigned char>(in[i + 1]))) {
      FUZZ_CHECK(u == c && static_cast<unsigned char>(out[i + 1]) ==
                               static_cast<unsigned char>(in[i + 1]) - 0x20,
                 Shown(in) + " at " + std::to_string(i));
      ++i;
    } else {
      FUZZ_CHECK(u == c, Shown(in) + " changed at " + std::to_string(i));
    }
  }
  if (IsValidUtf8(in)) FUZZ_CHECK(IsValidUtf8(out), Shown(in) + " gave " + Shown(out));
  return 0;
}
