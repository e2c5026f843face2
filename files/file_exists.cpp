// The log's name as typed, found on disk: its folders, and its entry as the folder spells it.
#include "files/file_exists.h"

#include "rules/output_names.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {

LogName FindLogName(FileSystem& fs, std::string_view typed) {
  LogName name;
  name.shown = UpperCase(typed);
  const std::size_t entry = EntryStart(typed);
  name.working = name.shown;
  if (HasWildcard(typed.substr(entry))) {
    // Names no one log, and is refused later. Its folders are looked up
    // from their typed spelling by every call that takes the name.
    name.working.replace(0, entry, typed.substr(0, entry));
  } else if (const std::string spelled = fs.Resolve(typed);
             spelled.size() == typed.size() && UpperCase(spelled) == name.shown) {
    // One look from the typed spelling, component by component, which keeps
    // every name's letters but for their case: the folders end where the
    // typed name's do. (A system that finds a component under another name
    // of it, a short name, finds folders whatever their case: there they
    // stay as shown.)
    name.working.replace(0, entry, spelled.substr(0, entry));
  }
  name.on_disk = EntryOnDisk(fs, name.working, typed);
  name.twins = fs.FindCaseTwins(typed);
  return name;
}

void FindEntryAgain(FileSystem& fs, LogName& log, std::string_view typed) {
  log.on_disk = EntryOnDisk(fs, log.working, typed);
  log.twins = fs.FindCaseTwins(log.working.substr(0, EntryStart(log.working)) +
                               std::string(typed.substr(EntryStart(typed))));
}

std::string CaseTwinsText(const FileSystem::CaseTwins& twins) {
  std::string entries;
  for (const std::string& entry : twins.entries) {
    entries += (entries.empty() ? "" : ", ") + entry;
  }
  return twins.name + " is spelled so by nothing there, and " +
         std::to_string(twins.entries.size()) + " entries match it but for letter case (" +
         entries + "): which one is meant cannot be told, so none is used; type the name as it " +
         "stands there";
}

std::string EntryOnDisk(FileSystem& fs, const std::string& working, std::string_view typed) {
  const std::string_view entry = typed.substr(EntryStart(typed));
  if (HasWildcard(entry)) return working;
  const std::string found = fs.Resolve(working.substr(0, EntryStart(working)) + std::string(entry));
  return fs.ExistsExactly(found) ? found : working;
}

}  // namespace dupsweep
