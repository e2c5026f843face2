#include "files/fatal_error.h"

namespace dupsweep {

void Fail(int number, int site) {
  throw FatalError{number, site};
}

}  // namespace dupsweep
