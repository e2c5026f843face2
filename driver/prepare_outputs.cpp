#include "driver/prepare_outputs.h"

#include "driver/console_ops.h"
#include "driver/sites.h"
#include "files/file_exists.h"

namespace dupsweep {
namespace {

void Announce(Console& console, std::string_view label, const std::string& name) {
  PrintText(console, label);
  PrintText(console, name);
  PrintLineEnd(console);
}

}  // namespace

OutputNames PrepareOutputs(Platform& platform, RecordFiles& files, const std::string& log_file,
                           std::uint64_t log_size, PutBack& put_back) {
  const OutputNames names = DeriveOutputNames(log_file);
  if (FileExists(platform.files, names.old_file)) files.Delete(names.old_file, site::kDeleteOld);
  put_back.WriteRecord(names.run_record,
                       {platform.files.Resolve(log_file), log_size, names.old_file});
  files.Rename(log_file, names.old_file, site::kRenameLog);
  put_back.LogMoved();
  if (FileExists(platform.files, names.tree_file)) files.Delete(names.tree_file, site::kDeleteTree);
  if (FileExists(platform.files, names.dup_file)) files.Delete(names.dup_file, site::kDeleteDup);

  Console& console = platform.console;
  PrintLineEnd(console);
  Announce(console, "New LOG file: ", log_file);
  Announce(console, "    TRE file: ", names.tree_file);
  Announce(console, "    DUP file: ", names.dup_file);
  PrintLineEnd(console);
  return names;
}

}  // namespace dupsweep
