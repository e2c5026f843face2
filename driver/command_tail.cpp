#include "driver/command_tail.h"

namespace dupsweep {

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string_view WithoutLeadingBlanks(std::string_view tail) {
  const auto first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : tail.substr(first);
}

}  // namespace dupsweep
