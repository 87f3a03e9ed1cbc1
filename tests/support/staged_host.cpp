/*
 * Builds a fixed host on a temporary drive together with the answers a run over it must give. Each
 * archive's bytes, area and description lines are set down in one step, so the expected list and
 * the check of an import draw on the same records. The snapshots of host and work files let a test
 * compare the disk before and after a run.
 */
#include "support/staged_host.h"

#include <algorithm>
#include <filesystem>

#include "support/host_tree.h"

namespace descpull::testing {
namespace {

namespace fs = std::filesystem;

// Indexed by the area number minus 1.
const char* const kAreaFolders[] = {"FILES/ONE", "FILES/TWO"};

std::string Trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

std::vector<ParsedEntry> EntriesOf(const std::string& list) {
  std::vector<ParsedEntry> entries;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find("\r\n", start);
    end = end == std::string::npos ? list.size() : end + 2;
    std::string line = list.substr(start, end - start);
    start = end;
    // A leading space before any entry still opens one, so back() below has something to extend.
    // The line is never empty, as start is below the list's size.
    if (line[0] != ' ' || entries.empty())
      entries.push_back({Trimmed(line.substr(0, std::min<size_t>(13, line.size()))), ""});
    entries.back().text += line;
  }
  return entries;
}

// The text must not exceed 60 characters, because the unsigned difference would wrap.
std::string Wide(const std::string& text) { return text + std::string(60 - text.size(), ' '); }

StagedHost::StagedHost() {
  drive_.MakeFolder("BBS/ZTWORK/NODE1");
  for (const char* folder : kAreaFolders) drive_.MakeFolder(folder);
  // The second path is in lower case although the folder is FILES/TWO, so runs also meet a
  // database spelled unlike the disk.
  drive_.WriteFile("BBS/FILEAREA.DAT",
                   AreaRecord("C:\\FILES\\ONE\\") + AreaRecord("c:\\files\\two\\"));

  // The expected lines put DESC.SDI first and leave out the blanks around the texts and the empty
  // line.
  AddArchive(1, "A.ZIP",
             {{"DESC.SDI", "  Alpha one-liner  \r\n"},
              {"FILE_ID.DIZ", "Alpha line 1\r\n\r\n   Alpha line 2\r\n"}},
             {"Alpha one-liner", "Alpha line 1", "Alpha line 2"});
  AddArchive(1, "B.ARJ", {{"file_id.diz", "Bravo\r\nBravo again\r\n"}}, {"Bravo", "Bravo again"});
  drive_.WriteFile("FILES/ONE/NOTES.TXT", "no upload\r\n");
  AddArchive(2, "C.LZH", {{"Desc.Sdi", "Charlie\r\n"}}, {"Charlie"});
  AddArchive(2, "D.ZIP", {{"README.TXT", "nothing to describe\r\n"}}, {});
}

void StagedHost::AddArchive(int area, const std::string& name,
                            const std::vector<StagedMember>& members,
                            const std::vector<std::string>& lines) {
  drive_.WriteFile(std::string(kAreaFolders[area - 1]) + "/" + name, StagedArchive(members));
  // The lookup makes an entry even without lines, which ExpectedList relies on when at() asks for
  // D.ZIP.
  std::vector<std::string>& wide = descriptions_[name];
  for (const std::string& line : lines) wide.push_back(Wide(line));
  areaOf_[name] = area;
  std::vector<std::string>& archives = archivesOf_[area];
  archives.push_back(name);
  std::sort(archives.begin(), archives.end());
}

std::string StagedHost::ExpectedList(int area) const {
  std::string list;
  for (const std::string& name : archivesOf_.at(area)) {
    const std::vector<std::string>& lines = descriptions_.at(name);
    if (lines.empty()) continue;
    for (size_t k = 0; k < lines.size(); ++k) {
      // Only the first line carries the name: A.ZIP takes 5 characters and 8 spaces, then 60 of
      // text make 73.
      std::string field = k == 0 ? name : std::string();
      list += field + std::string(13 - field.size(), ' ') + lines[k] + "\r\n";
    }
  }
  return list;
}

std::vector<std::string> StagedHost::ProblemsOf(const StagedImport& import) const {
  std::vector<std::string> problems;
  std::string name;
  size_t matched = 0;  // lines of the archive's description passed so far
  auto takeLine = [&](const std::string& line) {
    auto own = descriptions_.find(name);
    // An unknown name was already reported at its entry line.
    if (own == descriptions_.end()) return;
    const std::vector<std::string>& lines = own->second;
    auto found = std::find(lines.begin() + static_cast<long>(std::min(matched, lines.size())),
                           lines.end(), line);
    if (found == lines.end()) {
      problems.push_back(name + " has a line not its own: '" + Trimmed(line) + "'");
      return;
    }
    matched = static_cast<size_t>(found - lines.begin()) + 1;
  };

  const std::string& list = import.list;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find("\r\n", start);
    if (end == std::string::npos) {
      problems.push_back("the list does not end in CR LF");
      break;
    }
    std::string line = list.substr(start, end - start);
    start = end + 2;
    if (line.size() != 73 && !(line.size() == 13 && line[0] != ' ')) {
      problems.push_back("a line of " + std::to_string(line.size()) + " characters");
      continue;
    }
    if (line[0] != ' ') {
      name = Trimmed(line.substr(0, 13));
      matched = 0;
      auto area = areaOf_.find(name);
      if (area == areaOf_.end() || area->second != import.area)
        problems.push_back(name + " imported with area " + std::to_string(import.area));
    } else if (name.empty()) {
      problems.push_back("a continuation line before any entry");
      continue;
    }
    if (line.size() == 73) takeLine(line.substr(13));
  }
  return problems;
}

std::map<std::string, std::string> StagedHost::HostFiles() const {
  std::map<std::string, std::string> files;
  files["BBS/FILEAREA.DAT"] = drive_.ReadFile("BBS/FILEAREA.DAT");
  for (const char* folder : kAreaFolders) {
    for (const auto& entry : fs::directory_iterator(drive_.At(folder))) {
      std::string relative = std::string(folder) + "/" + entry.path().filename().string();
      files[relative] = drive_.ReadFile(relative);
    }
  }
  return files;
}

std::vector<std::string> StagedHost::WorkFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(drive_.At("BBS/ZTWORK/NODE1")))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace descpull::testing
