// The names of a log's outputs and of its run record, all made from its base name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dupsweep {

// The characters before the first period of the name, or the whole name when
// it has none. A period in a directory part cuts the name there.
std::string BaseName(std::string_view name);

// Where the entry of a name starts: just after its last folder separator
// ("/"; on Windows also "\" and ":"), or 0 when it has none.
std::size_t EntryStart(std::string_view name);

// The three companion names of a log: its base name and ".OLD", ".TRE",
// ".DUP"; and the name of the record a run keeps of itself while the log lies
// under the first of them: the base and "-RUN". A log's name is its base or
// starts with the base and a period, so the record's name, with a hyphen
// after the base, is never the log's nor that of an output, in any letter
// case; and it is no longer than the outputs' names, so it fits wherever
// they fit.
//
// The entry of each is in capitals; the folders on its way are kept as the
// log's name spells them, so that a log named with its folders as they stand
// on disk has its outputs in those very folders.
struct OutputNames {
  std::string old_file;
  std::string tree_file;
  std::string dup_file;
  std::string run_record;
};

OutputNames DeriveOutputNames(std::string_view log_file);

}  // namespace dupsweep
