#include "describe/description_list.h"

#include <charconv>
#include <string>
#include <vector>

#include "base/dos.h"
#include "base/run_context.h"
#include "base/run_log.h"
#include "base/stopping_failure.h"
#include "describe/command_text.h"
#include "describe/description.h"
#include "files/dos_file.h"
#include "files/text_file.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"

namespace descpull {
namespace {

constexpr size_t kNameField = 13;
// Longer than any line of a list, so the last line end is within it.
constexpr uint32_t kListTailWindow = 256;

std::string ListPath(const RunContext& run) { return run.workPrefix + "AddDesc.Txt"; }

// The list's area, kept beside it: a run that stops leaves a list whose entries are one area's.
std::string AreaNotePath(const RunContext& run) { return run.workPrefix + "AddDesc.Are"; }

void NoteListArea(RunContext& run) {
  TextWriter note(run.dos, AreaNotePath(run), TextWriter::Mode::kReplace);
  note.WriteLine(std::to_string(run.listArea));
  note.Close();
}

// The area that the note names, or 0 when there is no note or its area is not in the table.
int16_t NotedArea(RunContext& run) {
  const std::string path = AreaNotePath(run);
  if (!FsFileExists(path)) return 0;
  TextReader note(run.dos, path);
  std::string text = note.AtEnd() ? std::string() : note.ReadLine(kMaxTextLength);
  note.Close();
  int area = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), area);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return area >= 1 && area <= run.areas.areaCount ? static_cast<int16_t>(area) : 0;
}

// A list left behind is ours only when it can be written as itself: one reached through a link,
// or a file with other names, would give the import whatever file it leads to. Such a list is
// deleted unread, with its note; false then.
bool KeepOnlyOwnList(RunContext& run) {
  const std::string list = ListPath(run);
  FileHandle handle = 0;
  DosCode code = run.dos.Open(list, OpenAccess::kReadWrite, handle);
  if (code == dos_code::kOk) {
    run.dos.Close(handle);
    return true;
  }
  if (code != dos_code::kAccessDenied) StopOnDosFailure(run.dos, code);
  FsDeleteFile(list);
  if (FsFailed()) {
    run.log.LeftoverNotDeleted(list);
    TellStarter(run.dos, run.log, LogLevel::kError,
                list + " is left from an earlier run and cannot be deleted");
    throw StoppingFailure("Path/File access error");
  }
  run.log.ListNotOurs(list);
  FsDeleteFile(AreaNotePath(run));
  return false;
}

// A run killed while it wrote may have left half an entry at the list's end; it would reach the
// import glued to the next entry, so the list is cut back to its last whole line.
void CutPartialEntry(RunContext& run) {
  DosFile list(run.dos, ListPath(run), DosFile::Mode::kUpdate);
  uint64_t length = list.Seek(0, SeekOrigin::kEnd);
  uint64_t windowStart = length > kListTailWindow ? length - kListTailWindow : 0;
  list.Seek(static_cast<int64_t>(windowStart), SeekOrigin::kStart);
  char window[kListTailWindow];
  std::string_view tail(window, list.Read(window, kListTailWindow));
  size_t lineEnd = tail.rfind("\r\n");
  uint64_t whole = lineEnd != std::string_view::npos ? windowStart + lineEnd + 2
                   : windowStart == 0                ? 0
                                                     : length;  // not a list of ours: as it is
  if (whole < length) {
    list.Seek(static_cast<int64_t>(whole), SeekOrigin::kStart);
    list.EndHere();
  }
  list.Close();
}

}  // namespace

void BeginAreaList(RunContext& run, int16_t area) {
  run.listArea = area;
  if (!FsFileExists(ListPath(run)) || !KeepOnlyOwnList(run)) return;
  CutPartialEntry(run);
  // A list without a note is continued, as one from before notes were kept.
  int16_t leftFor = NotedArea(run);
  if (leftFor != 0 && leftFor != area) RunImport(run, leftFor);
}

void AppendListEntry(RunContext& run, std::string_view fileName, const Description& description) {
  const std::string list = ListPath(run);
  // A list whose search failed may well be there, with entries that must not be emptied away.
  bool continued = FsFileExists(list) || FsFailed();
  // The note comes first, so that no list is ever without its area.
  if (!continued && run.listArea != 0) NoteListArea(run);
  TextWriter writer(run.dos, list,
                    continued ? TextWriter::Mode::kAppend : TextWriter::Mode::kReplace);

  std::vector<std::string> lines(1, std::string(fileName));
  if (lines[0].size() < kNameField) lines[0].append(kNameField - lines[0].size(), ' ');
  lines[0] += description.lines[0];
  const std::string indent(kNameField, ' ');
  for (int k = 1; k < description.lineCount; ++k) lines.push_back(indent + description.lines[k]);
  // An entry cut by a full disk would reach the import glued to the next run's first entry.
  writer.WriteLinesWhole(lines);
  writer.Close();
}

ImportOutcome RunImport(RunContext& run, int16_t area) {
  const std::string list = ListPath(run);
  const std::string command =
      "rarize /a:" + std::to_string(area) + run.importOptions + " /d:" + list;
  run.log.ImportStarted(command);
  ChildReturn ended = RunCommandText(run.dos, command);
  // The run goes on with the next area, but its end must show that this one was not imported.
  if (!ended.found || ended.exitStatus != 0) {
    std::string reason = !ended.found
                             ? "rarize could not be started (Bad command or file name)"
                             : "rarize exited with status " + std::to_string(ended.exitStatus);
    run.log.ImportFailed(area, reason);
    TellStarter(run.dos, run.log, LogLevel::kError,
                "import into area " + std::to_string(area) + " failed: " + reason);
    run.importFailed = true;
  }
  FsDeleteFile(list);
  // A list that stays would be imported again with the next area's entries; emptied, it holds
  // nothing to repeat. When it cannot be emptied either, the run stops with the reason.
  if (FsFailed() && FsFileExists(list))
    TextWriter(run.dos, list, TextWriter::Mode::kReplace).Close();
  FsDeleteFile(AreaNotePath(run));
  return {ended.found, ended.exitStatus};
}

}  // namespace descpull
