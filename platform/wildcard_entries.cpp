// The wildcard rule of the file systems, written once on a system's two primitives.
#include "platform/wildcard_entries.h"

#include "rules/wildcard.h"

namespace dupsweep {

bool AnyEntryMatches(const FolderPrimitives& system, const std::string& folder,
                     std::string_view pattern) {
  for (const FolderEntry& entry : system.list(folder)) {
    if (entry.leads_to_file && WildcardMatch(pattern, entry.name)) return true;
  }
  return false;
}

int RemoveMatchingEntries(const FolderPrimitives& system, const std::string& folder,
                          std::string_view last) {
  // An empty `last` after a folder becomes "*": folder "A\" with "" deletes the ordinary files in
  // A. With both empty the pattern stays empty and remove_one gets "".
  const std::string_view pattern = last.empty() && !folder.empty() ? "*" : last;
  if (!HasWildcard(pattern)) return system.remove_one(folder + std::string(last));
  std::vector<std::string> matches;
  for (const FolderEntry& entry : system.list(folder)) {
    if (entry.leads_to_file && entry.ordinary && WildcardMatch(pattern, entry.name)) {
      matches.push_back(folder + entry.name);
    }
  }
  // Folders and devices that match were passed over above, so a pattern that matches just those
  // also ends here.
  if (matches.empty()) return system.not_found;
  for (const std::string& path : matches) {
    // Files deleted before the failure stay deleted; later matches are not tried.
    if (const int err = system.remove_one(path); err != 0) return err;
  }
  return 0;
}

}  // namespace dupsweep
