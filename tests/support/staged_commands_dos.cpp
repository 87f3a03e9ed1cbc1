#include "support/staged_commands_dos.h"

#include <csignal>
#include <fstream>
#include <iterator>
#include <string_view>

#include "base/text_rules.h"

namespace descpull::testing {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  for (size_t start = 0; start < text.size();) {
    // The minimum turns "not found" into the end of the text. Of two spaces in a row, the second
    // gives end equal to start, which adds no word.
    size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Staged archives are records of "name\nlength\nbytes".
std::vector<StagedMember> MembersOf(const std::string& archive) {
  std::vector<StagedMember> members;
  size_t at = 0;
  while (at < archive.size()) {
    size_t nameEnd = archive.find('\n', at);
    size_t lengthEnd = nameEnd == std::string::npos ? nameEnd : archive.find('\n', nameEnd + 1);
    if (lengthEnd == std::string::npos) break;
    std::string name = archive.substr(at, nameEnd - at);
    size_t length = std::stoul(archive.substr(nameEnd + 1, lengthEnd - nameEnd - 1));
    members.emplace_back(name, archive.substr(lengthEnd + 1, length));
    // The length, not a line end, bounds the bytes, so they may hold line ends themselves: in
    // "A\n3\nx\ny" the length ends at 3, the bytes are 4 to 6 and the next record starts at 7.
    at = lengthEnd + 1 + length;
  }
  return members;
}

}  // namespace

std::string StagedArchive(const std::vector<StagedMember>& members) {
  std::string bytes;
  for (const auto& [name, content] : members)
    bytes += name + "\n" + std::to_string(content.size()) + "\n" + content;
  return bytes;
}

std::vector<StagedImport> RecordedImports(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<StagedMember> records = MembersOf(bytes);
  std::vector<StagedImport> imports;
  // Each import is two records, area with command and then the list; a last record without its
  // partner is left out.
  for (size_t i = 0; i + 1 < records.size(); i += 2)
    imports.push_back({std::stoi(records[i].first), records[i].second, records[i + 1].second});
  return imports;
}

void StagedCommandsDos::Requesting(const std::string& function,
                                   std::optional<std::string_view> named) {
  // The trace has one entry per request made, so its size is the index of the one arriving.
  // SIGKILL runs no handlers or destructors, as in a crash.
  if (killAt_ && trace_.size() == *killAt_) std::raise(SIGKILL);
  trace_.push_back(named ? function + " " + std::string(*named) : function);
}

std::optional<std::string> StagedCommandsDos::ReadWhole(std::string_view path) {
  FileHandle handle = 0;
  if (inner().Open(path, OpenAccess::kRead, handle) != dos_code::kOk) return std::nullopt;
  std::string bytes;
  char block[4096];
  uint32_t got = 0;
  while (inner().Read(handle, block, sizeof block, got) == dos_code::kOk && got > 0)
    bytes.append(block, got);
  inner().Close(handle);
  return bytes;
}

void StagedCommandsDos::WriteWhole(std::string_view path, const std::string& bytes) {
  FileHandle handle = 0;
  if (inner().Create(path, 0, handle) != dos_code::kOk) return;
  uint32_t written = 0;
  inner().Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), written);
  inner().Close(handle);
}

// Writes each requested member under its own spelling, as a DOS extractor does.
void StagedCommandsDos::Extract(std::string_view archivePath) {
  std::optional<std::string> archive = ReadWhole(archivePath);
  if (!archive) return;
  for (const auto& [name, bytes] : MembersOf(*archive)) {
    if (EqualsIgnoringCase(name, "Desc.Sdi") || EqualsIgnoringCase(name, "File_ID.Diz"))
      WriteWhole(name, bytes);
  }
}

CommandStart StagedCommandsDos::RunCommand(std::string_view text) {
  Note("4Bh", text);
  commands_.emplace_back(text);
  std::vector<std::string> words = Words(text);
  if (words.empty()) return CommandStart::kRan;
  // The archive is the second word for PKUNZIP and the third for ARJ and LHARC. Case matters in
  // the program names, and an unmatched command still reports that it ran.
  if (words[0] == "PKUNZIP" && words.size() > 1) {
    Extract(words[1]);
  } else if ((words[0] == "ARJ" || words[0] == "LHARC") && words.size() > 2) {
    Extract(words[2]);
  } else if (words[0] == "rarize") {
    StagedImport import;
    import.command = text;
    for (const std::string& word : words) {
      if (word.starts_with("/a:")) import.area = std::stoi(word.substr(3));
      // The list is read now, so that a later change or deletion of the file cannot alter the
      // record.
      if (word.starts_with("/d:")) import.list = ReadWhole(word.substr(3)).value_or("");
    }
    imports_.push_back(import);
    if (!importRecord_.empty()) {
      // The temporary stream closes at the end of this statement, so the record is in the host
      // file before a later request can kill the process.
      std::ofstream(importRecord_, std::ios::binary | std::ios::app)
          << StagedArchive({{std::to_string(import.area), import.command}, {"list", import.list}});
    }
  }
  return CommandStart::kRan;
}

DosCode StagedCommandsDos::Delete(std::string_view path) {
  // The base method logs the request itself; a Note here would count it twice. The code kept may
  // be a scripted failure.
  DosCode code = ScriptedDos::Delete(path);
  deletes_.push_back({std::string(path), code});
  return code;
}

std::optional<std::string> StagedCommandsDos::GetEnvironment(std::string_view name) {
  Note("env", name);
  auto entry = environment.find(std::string(name));
  if (entry == environment.end()) return std::nullopt;
  return entry->second;
}

void StagedCommandsDos::ClearScreen() { Note("cls"); }

void StagedCommandsDos::WriteConsole(std::string_view text) {
  Note("con");
  console_ += text;
}

bool StagedCommandsDos::ConsoleIsInteractive() {
  Note("tty");
  return false;
}

void StagedCommandsDos::WaitForKey() { Note("0Ch"); }

}  // namespace descpull::testing
