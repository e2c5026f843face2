// The entry a typed name leads to, spelled as its folder spells it.
#include "files/file_exists.h"

#include "rules/run_record.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {

std::string NameOnDisk(FileSystem& fs, std::string_view typed) {
  const std::string upper = UpperCase(typed);
  if (HasWildcard(upper)) return upper;
  // Upper-casing keeps every byte in its place: the folders are cut where
  // the typed name's are.
  const std::string as_typed =
      std::string(SplitFolder(upper).folder) + std::string(SplitFolder(typed).entry);
  const std::string spelled = fs.Resolve(as_typed);
  return fs.ExistsExactly(spelled) ? spelled : upper;
}

}  // namespace dupsweep
