#include "driver/prepare_outputs.h"

#include "driver/console_ops.h"
#include "driver/sites.h"
#include "files/file_exists.h"
#include "rules/output_names.h"

namespace dupsweep {
namespace {

void DeleteIfPresent(FileSystem& fs, RecordFiles& files, const std::string& name, int site) {
  if (FileExists(fs, name)) files.Delete(name, site);
}

void Announce(Console& console, std::string_view label, const std::string& name) {
  PrintText(console, label);
  PrintText(console, name);
  PrintLineEnd(console);
}

}  // namespace

void PrepareOutputs(Platform& platform, RecordFiles& files, RunState& state, PutBack& put_back) {
  const OutputNames names = DeriveOutputNames(state.LogFile);
  state.OldFile = names.old_file;
  DeleteIfPresent(platform.files, files, state.OldFile, site::kDeleteOld);
  put_back.WriteRecord(names.run_record,
                       {platform.files.Resolve(state.LogFile), state.LogSize, state.OldFile});
  files.Rename(state.LogFile, state.OldFile, site::kRenameLog);
  put_back.LogMoved();
  state.TreeFile = names.tree_file;
  DeleteIfPresent(platform.files, files, state.TreeFile, site::kDeleteTree);
  state.DupFile = names.dup_file;
  DeleteIfPresent(platform.files, files, state.DupFile, site::kDeleteDup);

  Console& console = platform.console;
  PrintLineEnd(console);
  Announce(console, "New LOG file: ", state.LogFile);
  Announce(console, "    TRE file: ", state.TreeFile);
  Announce(console, "    DUP file: ", state.DupFile);
  PrintLineEnd(console);
}

}  // namespace dupsweep
