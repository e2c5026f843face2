#include "files/fatal_error.h"

namespace dupsweep {

void Fail(int number, int site, int host_error) {
  throw FatalError{number, site, host_error};
}

}  // namespace dupsweep
