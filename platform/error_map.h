#pragma once

#include "rules/dos_errors.h"

namespace dupsweep {

// The one table that turns a host error (an errno value) into the error
// number the program reports. Unknown errors become 51.
int DosErrorFromHost(int host_error);

}  // namespace dupsweep
