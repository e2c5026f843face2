// The command tail: the words that name the log joined, and its leading blanks dropped.
#include "driver/command_tail.h"

namespace dupsweep {

std::string CommandTail(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return tail;
}

std::string_view WithoutLeadingBlanks(std::string_view tail) {
  const auto first = tail.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : tail.substr(first);
}

}  // namespace dupsweep
