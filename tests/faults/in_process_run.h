// What the in-process fault tests share, under the names they give it.
#pragma once

// What the fault tests that run the program inside the test process share:
// the conversion, the faulty file system over the real one, the faked
// services, the model of a conversion and the folder helpers, under the
// names these tests give them.

#include <filesystem>
#include <map>
#include <string>

#include "conversion_model.h"
#include "driver/conversion.h"
#include "failure_and_snapshot.h"
#include "fake_platform.h"
#include "faulty_file_system.h"
#include "platform/posix/file_system.h"
#include "temp_dir.h"

namespace dupsweep::faults {

namespace fs = std::filesystem;
using testing::Entries;
using testing::FaultyFileSystem;
using Op = FaultyFileSystem::Op;

}  // namespace dupsweep::faults
