#include "describe/description.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_formats.h"
#include "archive/checks/description_prefix.h"
#include "base/dos.h"
#include "base/run_context.h"
#include "base/run_log.h"
#include "base/stopping_failure.h"
#include "base/text_rules.h"
#include "describe/command_text.h"
#include "describe/description_line.h"
#include "describe/description_list.h"
#include "describe/utf8_text.h"
#include "files/text_file.h"
#include "fsvc/fs_operations.h"
#include "fsvc/fs_service_state.h"

namespace descpull {
namespace {

constexpr std::string_view kOneLineFile = "Desc.Sdi";
constexpr std::string_view kMultiLineFile = "File_ID.Diz";

constexpr std::string_view kMemberNames = " Desc.Sdi File_ID.Diz";

// The readers in process take only the start of a description file over the member bound, as
// far as the reading below needs it.
static_assert(kKeptLineBytes == kMaxTextLength && kMostDescriptionLines == kDescriptionLines);

void ChangeDirectory(Dos& dos, std::string_view path) {
  DosCode code = dos.ChangeDirectory(path);
  if (code != dos_code::kOk) StopOnDosFailure(dos, code);
}

bool IsFolder(Dos& dos, const std::string& path) {
  uint8_t attributes = 0;
  DosCode code = dos.GetAttributes(path, attributes);
  if (code == dos_code::kFileNotFound) return false;
  if (code != dos_code::kOk) StopOnDosFailure(dos, code);
  return (attributes & attribute::kDirectory) != 0;
}

// A run that stopped between extraction and reading may have left description files behind,
// in any spelling; each goes, so no archive is given another archive's description. Once a file
// is read, deleting it is enough: a second spelling is swept before the next extraction. One
// that cannot go would be every later archive's description, and a folder by that name would
// hide every later one, so the run stops and names it; a link to a folder goes as a link.
void DeleteEveryVariant(RunContext& run, const std::string& path) {
  while (FsFileExists(path) || IsFolder(run.dos, path)) {
    FsDeleteFile(path);
    if (!FsFailed()) continue;
    run.log.LeftoverNotDeleted(path);
    TellStarter(run.dos, run.log, LogLevel::kError,
                path + " is left from an earlier extraction and cannot be deleted");
    throw StoppingFailure("Path/File access error");
  }
}

// The enabled format whose name ending the archive's name has.
const ArchiveFormat* NamedFormat(const RunContext& run, const ArchiveRef& archive) {
  for (const ArchiveFormat* format : run.formats)
    if (format->nameEnding == archive.ext) return format;
  return nullptr;
}

// An upload misnamed (an ARJ named .ZIP) is read as what its first bytes are, when that is an
// enabled format; bytes that carry no signature keep the format of the name.
const ArchiveFormat* FormatByContent(RunContext& run, const ArchiveFormat& named,
                                     const std::string& path) {
  std::string head = run.dos.ReadFileHead(path, kSignatureLength);
  if (named.carriesSignature(head)) return &named;
  for (const ArchiveFormat* format : run.formats)
    if (format->carriesSignature(head)) return format;
  return &named;
}

// The enabled formats whose archive a self-extracting program may carry.
std::vector<const ArchiveFormat*> CarriedFormats(const RunContext& run) {
  std::vector<const ArchiveFormat*> carried;
  for (const ArchiveFormat* format : run.formats)
    if (format->name != kProgramFormat) carried.push_back(format);
  return carried;
}

// What the extractor said of members it left in the archive. The path is read from the work
// directory, as the extractor reads it.
std::string Extract(RunContext& run, const ArchiveRef& archive) {
  const ArchiveFormat* named = NamedFormat(run, archive);
  if (!named) return {};
  const std::string path = archive.dir + archive.name;
  ChangeDirectory(run.dos, run.workDir);
  const ArchiveFormat& format = *FormatByContent(run, *named, path);
  ChildReturn ended;
  const std::vector<std::string> names{std::string(kOneLineFile), std::string(kMultiLineFile)};
  if (!format.dosCommand.empty()) {
    ended =
        RunCommandText(run.dos, std::string(format.dosCommand) + path + std::string(kMemberNames));
  } else {
    // No DOS tool reads this format: read in this process, also where COMSPEC names an
    // interpreter, and a machine failure stops the run as an extractor's does. A program's
    // archive is read in process whatever its format, as no command text names a program.
    if (format.name == kProgramFormat)
      run.dos.ExtractCarriedArchiveMembers(CarriedFormats(run), path, names);
    else
      run.dos.ExtractArchiveMembers(format, path, names);
    ended = run.dos.GetChildReturn();
    if (ended.machineFailure != dos_code::kOk) StopOnDosFailure(run.dos, ended.machineFailure);
  }
  ChangeDirectory(run.dos, "..\\..");
  return ended.note;
}

// An uploader's description file, line by line, in the board's code page where the run takes
// UTF-8 and the whole file is UTF-8 it can show; else its bytes as they are. Converted before
// the cut, so a line is cut to the width in characters.
class DescriptionFile {
 public:
  DescriptionFile(RunContext& run, const std::string& path)
      : convert_(run.utf8Descriptions && IsUtf8ForCp437(run.dos, path)),
        reader_(run.dos, path, LineEnds::kAnySystem) {}

  bool AtEnd() { return reader_.AtEnd(); }
  std::string ReadLine() {
    std::string line = reader_.ReadLine(kMaxTextLength);
    return convert_ ? Cp437Line(line) : line;
  }
  void Close() { reader_.Close(); }

 private:
  bool convert_;
  TextReader reader_;
};

// An empty file counts as an empty first line: an uploader's file must not stop the run.
void ReadOneLineFile(RunContext& run, const std::string& path, Description& description) {
  DescriptionFile file(run, path);
  std::string line = file.AtEnd() ? std::string() : file.ReadLine();
  file.Close();
  description.lines[0] = DescriptionLine(line);
  description.lineCount = 1;
}

// Blank lines are dropped; nothing past the last line a description holds is read, as nothing
// there can change it (a long file's hundreds of lines cost more than the rest of an upload).
void ReadMultiLineFile(RunContext& run, const std::string& path, Description& description) {
  DescriptionFile file(run, path);
  while (description.lineCount < kDescriptionLines && !file.AtEnd()) {
    std::string line = file.ReadLine();
    if (TrimSpaces(line).empty()) continue;
    description.lines[description.lineCount++] = DescriptionLine(line);
  }
  file.Close();
}

}  // namespace

void ProcessArchive(RunContext& run, const ArchiveRef& archive) {
  const std::string oneLinePath = run.workPrefix + std::string(kOneLineFile);
  const std::string multiLinePath = run.workPrefix + std::string(kMultiLineFile);
  DeleteEveryVariant(run, oneLinePath);
  DeleteEveryVariant(run, multiLinePath);

  std::string note = Extract(run, archive);

  Description description;
  bool found = false;
  if (FsFileExists(oneLinePath)) {
    ReadOneLineFile(run, oneLinePath, description);
    FsDeleteFile(oneLinePath);
    found = true;
  }
  if (FsFileExists(multiLinePath)) {
    ReadMultiLineFile(run, multiLinePath, description);
    FsDeleteFile(multiLinePath);
    found = true;
  }
  if (found) AppendListEntry(run, archive.name, description);
  run.log.ArchiveRead(archive.dir + archive.name,
                      found ? std::optional(description.lineCount) : std::nullopt, note);
}

}  // namespace descpull
