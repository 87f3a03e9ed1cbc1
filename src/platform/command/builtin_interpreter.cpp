#include "platform/command/builtin_interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "archive/archive_formats.h"
#include "base/text_rules.h"
#include "platform/command/archive_extraction.h"
#include "platform/command/library_extractor.h"
#include "platform/command/program_search.h"
#include "platform/system/process.h"
#include "platform/system/stop_cleanup.h"

namespace descpull {

namespace {

std::vector<std::string> SplitAtSpaces(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// A member lands under its name replacing what is there, and a name is resolved as DOS does, an
// exact spelling first, else any case. A link (wherever it leads), a FIFO or a device node that
// the name resolves to would hide the member or be written through, so it goes first: it is a
// transient name of the current directory, nothing of anyone else's. A folder stays, for the
// caller to see. Resolution uses the DOS view's kept listing, so the cost does not grow with
// whatever else lies in the directory.
void ClearWayForMembers(const std::vector<std::string>& names, const BuiltinView& view) {
  for (const std::string& name : names) {
    if (view.knownAbsent && view.knownAbsent(name)) continue;
    std::optional<std::string> host = view.hostPathOf(name);
    struct stat entry;
    if (host && lstat(host->c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) &&
        !S_ISDIR(entry.st_mode))
      unlink(host->c_str());
  }
}

// The note that an extractor leaves: why wanted members were not taken, and which were read
// only as far as their description needs.
void NoteLeftMembers(const std::vector<std::string>& notes,
                     const std::vector<std::string>& readInPart, BuiltinReturn& ended) {
  for (const std::string& note : notes) ended.note += (ended.note.empty() ? "" : ", ") + note;
  for (const std::string& name : readInPart)
    ended.note += (ended.note.empty() ? "" : ", ") + name + " read in part, its CRC not checked";
}

bool EnterDirectory(const BuiltinView& view) {
  return !view.enterDirectory || view.enterDirectory();
}

// The row whose DOS extractor command starts with this command word, if any.
const ArchiveFormat* FormatOfCommand(std::string_view commandWord) {
  for (const ArchiveFormat& format : ArchiveFormats()) {
    std::string_view command = format.dosCommand;
    if (!command.empty() && EqualsIgnoringCase(command.substr(0, command.find(' ')), commandWord))
      return &format;
  }
  return nullptr;
}

// The row's command, then <archive> <names...>: "PKUNZIP <archive> <names...>", "ARJ e <archive>
// <names...>". Any other form extracts nothing, as does an archive path that leads nowhere.
CommandStart RunExtractor(const ArchiveFormat& format, const std::vector<std::string>& words,
                          const BuiltinView& view, BuiltinReturn& ended) {
  const std::vector<std::string> command = SplitAtSpaces(format.dosCommand);
  const size_t archiveWord = command.size();
  if (words.size() <= archiveWord) return CommandStart::kRan;
  for (size_t i = 1; i < archiveWord; ++i)
    if (!EqualsIgnoringCase(words[i], command[i])) return CommandStart::kRan;
  std::optional<std::string> archive = view.hostPathOf(words[archiveWord]);
  if (!archive) return CommandStart::kRan;
  std::vector<std::string> names(words.begin() + archiveWord + 1, words.end());
  // Before this run's first extraction here: what a run killed outright left is ours to remove.
  RemoveTransientLeftoversOnce(view.members.directory);
  ClearWayForMembers(names, view);
  // In this process where the library reads the archive as the tools do, saving a tool's start.
  std::vector<std::string> notes, readInPart;
  std::vector<MemberResult> declined;
  MemberTarget target = view.members;
  target.notes = &notes;
  target.readInPart = &readInPart;
  target.declined = &declined;
  if (ExtractRootMembersInProcess(format, *archive, names, target, view.archiveRead)) {
    NoteLeftMembers(notes, readInPart, ended);
    return CommandStart::kRan;
  }
  if (!EnterDirectory(view)) return CommandStart::kNotStartable;
  // The readers' reason for a member is told only when the tool does not take it either.
  std::vector<bool> taken = ExtractRootMembers(format, *archive, names);
  for (size_t i = 0; i < names.size() && i < declined.size(); ++i)
    if (std::string_view words = ResultInWords(declined[i]); !taken[i] && !words.empty())
      notes.push_back(names[i] + " " + std::string(words));
  NoteLeftMembers(notes, {}, ended);
  return CommandStart::kRan;
}

// Runs a program from PATH with the remaining words, in the current directory with our
// environment and standard streams, and waits for it.
CommandStart RunProgram(const std::vector<std::string>& words, const BuiltinView& view,
                        BuiltinReturn& childReturn) {
  std::optional<std::string> program = FindOnPath(words[0]);
  if (!program) program = FindOnPath(LowerCased(words[0]));
  if (!program) {
    std::fputs("Bad command or file name\r\n", stdout);
    std::fflush(stdout);
    childReturn.found = false;
    return CommandStart::kRan;
  }
  if (!EnterDirectory(view)) return CommandStart::kNotStartable;
  ProgramStart started =
      StartProgram(*program, words, ProgramSearch::kExactPath, ProgramFiles::kStandardStreamsOnly);
  if (started.pid < 0)
    return started.error == ENOMEM || started.error == EAGAIN ? CommandStart::kNoMemory
                                                              : CommandStart::kNotStartable;
  childReturn.exitStatus = ExitStatusOf(WaitForChild(started.pid));
  return CommandStart::kRan;
}

// Takes members in process as `extract` does it into the view's target, the way cleared as for
// an extractor, and notes how it ended.
void TakeMembersInProcess(
    std::string_view archivePath, const std::vector<std::string>& names, const BuiltinView& view,
    BuiltinReturn* childReturn,
    const std::function<void(const std::string& archive, const MemberTarget& target)>& extract) {
  BuiltinReturn ignored;
  BuiltinReturn& ended = childReturn ? *childReturn : ignored;
  ended = {};
  std::optional<std::string> archive = view.hostPathOf(archivePath);
  if (!archive) return;
  try {
    RemoveTransientLeftoversOnce(view.members.directory);
    ClearWayForMembers(names, view);
    std::vector<std::string> notes, readInPart;
    MemberTarget target = view.members;
    target.notes = &notes;
    target.readInPart = &readInPart;
    extract(*archive, target);
    NoteLeftMembers(notes, readInPart, ended);
  } catch (const ExtractionMachineFailure& failure) {
    ended.machineError = failure.hostError;
  }
}

}  // namespace

void ExtractByFormatReader(const ArchiveFormat& format, std::string_view archivePath,
                           const std::vector<std::string>& names, const BuiltinView& view,
                           BuiltinReturn* childReturn) {
  if (!format.reader) {
    if (childReturn) *childReturn = {};
    return;
  }
  TakeMembersInProcess(archivePath, names, view, childReturn,
                       [&](const std::string& archive, const MemberTarget& target) {
                         ExtractRootMembersInProcess(format, archive, names, target,
                                                     view.archiveRead);
                       });
}

void ExtractCarriedByReaders(const std::vector<const ArchiveFormat*>& formats,
                             std::string_view archivePath, const std::vector<std::string>& names,
                             const BuiltinView& view, BuiltinReturn* childReturn) {
  TakeMembersInProcess(archivePath, names, view, childReturn,
                       [&](const std::string& archive, const MemberTarget& target) {
                         ExtractCarriedRootMembers(formats, archive, names, target,
                                                   view.archiveRead);
                       });
}

CommandStart RunBuiltinCommand(std::string_view text, const BuiltinView& view,
                               BuiltinReturn* childReturn) {
  BuiltinReturn ignored;
  BuiltinReturn& ended = childReturn ? *childReturn : ignored;
  ended = {};
  std::vector<std::string> words = SplitAtSpaces(text);
  if (words.empty()) return CommandStart::kRan;
  try {
    if (const ArchiveFormat* format = FormatOfCommand(words[0]))
      return RunExtractor(*format, words, view, ended);
    return RunProgram(words, view, ended);
  } catch (const ExtractionMachineFailure& failure) {
    ended.machineError = failure.hostError;
  }
  return CommandStart::kRan;
}

}  // namespace descpull
