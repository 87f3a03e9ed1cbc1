#include "describe/description_list.h"

#include <string>

#include "describe/command_text.h"
#include "describe/description.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"
#include "run/run_context.h"
#include "run/text_file.h"

namespace descpull {
namespace {

constexpr size_t kNameField = 13;

std::string ListPath(const RunContext& run) { return run.workPrefix + "AddDesc.Txt"; }

}  // namespace

void AppendListEntry(RunContext& run, std::string_view fileName, const Description& description) {
  const std::string list = ListPath(run);
  // A list whose search failed may well be there, with entries that must not be emptied away.
  bool continued = FsFileExists(list) || FsFailed();
  TextWriter writer(run.dos, list,
                    continued ? TextWriter::Mode::kAppend : TextWriter::Mode::kReplace);

  std::string line(fileName);
  if (line.size() < kNameField) line.append(kNameField - line.size(), ' ');
  line += description.lines[0];
  writer.WriteLine(line);

  const std::string indent(kNameField, ' ');
  for (int k = 1; k < description.lineCount; ++k) writer.WriteLine(indent + description.lines[k]);
  writer.Close();
}

void RunImport(RunContext& run, int16_t area) {
  const std::string list = ListPath(run);
  const std::string command =
      "rarize /a:" + std::to_string(area) + run.importOptions + " /d:" + list;
  run.log.ImportStarted(command);
  RunCommandText(run.dos, command);
  FsDeleteFile(list);
  // A list that stays would be imported again with the next area's entries; emptied, it holds
  // nothing to repeat. When it cannot be emptied either, the run stops with the reason.
  if (FsFailed() && FsFileExists(list))
    TextWriter(run.dos, list, TextWriter::Mode::kReplace).Close();
}

}  // namespace descpull
