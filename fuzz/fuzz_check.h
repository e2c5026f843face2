// What the fuzz targets share: a failed property stops the run with a message.
#pragma once

// What the fuzz targets share: a check that stops the run with a message
// when a property fails, so libFuzzer keeps the input that broke it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dupsweep::fuzz {

// The bytes of a text in a form that shows every byte.
inline std::string Shown(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  return out + "\"";
}

#define FUZZ_CHECK(condition, what)                                                 \
  do {                                                                              \
    if (!(condition)) {                                                             \
      std::fprintf(stderr, "%s:%d: %s fails: %s\n", __FILE__, __LINE__, #condition, \
                   std::string(what).c_str());                                      \
      std::abort();                                                                 \
    }                                                                               \
  } while (false)

}  // namespace dupsweep::fuzz
