// One conversion of one log: what the command line chose for it, and its exit code.
#pragma once

#include <string_view>

#include "driver/conversion_pass.h"
#include "platform/platform.h"

namespace dupsweep {

// What the command line chose for a run, beyond the log's name.
struct RunChoices {
  bool yes = false;  // the prompt is answered y without reading an answer
  // Bytes the duplicate index may take before it works in slices through
  // temporary files; 0: no limit.
  std::uint64_t memory = 0;
  // Threads the pass may use; 1: the calling thread alone.
  unsigned threads = 1;
};

// One whole run of the program on the given command tail; returns the exit
// code: 255 no name, 1 no such log (or one its run would overwrite), 0 done
// or refused at the prompt, 2 a file operation failed or memory ran out (the
// disk then put back) or a record of an earlier run does not match the disk,
// 128 + n signal n.
int RunConversion(std::string_view command_tail, Platform& platform,
                  IndexEngine engine = kDefaultIndexEngine, RunChoices choices = {});

}  // namespace dupsweep
