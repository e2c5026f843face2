// Throwing a failed file operation.
#include "files/fatal_error.h"

#include "platform/error_map.h"

namespace dupsweep {

void Fail(DosError number, Site site, int host_error) {
  throw FatalError{number, site, host_error};
}

void FailHost(int host_error, Site site) {
  Fail(DosErrorFromHost(host_error), site, host_error);
}

}  // namespace dupsweep
