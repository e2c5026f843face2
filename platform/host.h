// The real services of the system the program runs on, built once by main().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace dupsweep {

// The real services of the system the program runs on, set up once by
// main(): the platform bundle, and the program's arguments (after its name)
// as UTF-8 text, as that system hands them over.
class Host {
 public:
  Host(int argc, char** argv);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Platform& platform() { return *platform_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  struct Services;  // each system's own
  std::unique_ptr<Services> services_;
  std::vector<std::string> arguments_;
  Platform* platform_ = nullptr;
};

}  // namespace dupsweep
