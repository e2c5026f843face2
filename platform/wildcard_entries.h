// The wildcard rule of the file systems on two primitives: list a folder, delete an entry.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dupsweep {

// One entry of a folder, as a system lists it for the wildcard rule.
struct FolderEntry {
  std::string name;            // the last component, spelled as the folder holds it
  bool leads_to_file = false;  // a file or a folder: a link that leads nowhere does not
  bool ordinary = false;       // an ordinary file (no folder, no device)
};

// What the wildcard rule needs of a system: the entries of a folder, and the
// deletion of one of them. A folder is "" for the current one, else its name
// with the separator (or drive colon) that ends it; a path is the folder and
// an entry's name.
struct FolderPrimitives {
  // The entries the system shows (without "." and ".."), in its order.
  std::vector<FolderEntry> (*list)(const std::string& folder);
  // Deletes the one entry of exactly this path when it is an ordinary file
  // that may be written; else the host's error, as for every deletion.
  int (*remove_one)(const std::string& path);
  // The host's error for a name that matches nothing.
  int not_found;
};

// The wildcard rule, the same on every system: "?" and "*" in the last
// component of a name (and only there) stand for any entry of its folder
// that they match (WildcardMatch).

// Whether some entry of `folder` that leads to a file or a folder matches
// `pattern`.
bool AnyEntryMatches(const FolderPrimitives& system, const std::string& folder,
                     std::string_view pattern);

// Deletes the file `folder` + `last`, or with a wildcard in `last` (or an
// empty `last` after a folder, which stands for "*") every ordinary file of
// the folder that matches it, in the order listed. A pattern that matches
// no ordinary file is the host's not_found; the first deletion that fails
// ends it with its error.
int RemoveMatchingEntries(const FolderPrimitives& system, const std::string& folder,
                          std::string_view last);

}  // namespace dupsweep
