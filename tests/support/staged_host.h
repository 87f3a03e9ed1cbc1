// A small host on a temporary drive for whole runs in the test process over StagedCommandsDos:
// home C:\BBS with ZTWORK\NODE1, two file areas of staged archives, and what each archive's
// description must be, so that a test can tell every entry of an import from a misplaced one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/staged_commands_dos.h"
#include "support/temp_drive.h"

namespace descpull::testing {

class StagedHost {
 public:
  // Area 1 C:\FILES\ONE\: A.ZIP (both files), B.ARJ (File_ID.Diz), NOTES.TXT. Area 2
  // C:\FILES\TWO\: C.LZH (Desc.Sdi), D.ZIP (neither file).
  StagedHost();

  TempDrive& drive() { return drive_; }

  // Every archive's full description lines, 60 wide, by name; empty for D.ZIP.
  const std::map<std::string, std::vector<std::string>>& descriptions() const {
    return descriptions_;
  }
  // The list a clean import of the area holds.
  std::string ExpectedList(int area) const;

  // What is wrong with an import: a list line that is not 73 characters (13 for a bare name), an
  // entry of an archive outside the import's area, or a line that is not the archive's own, in
  // its order. Empty when nothing is.
  std::vector<std::string> ProblemsOf(const StagedImport& import) const;

  // The host's own files (the file-area database and the archives) with their bytes.
  std::map<std::string, std::string> HostFiles() const;

  // The files in the node's work directory.
  std::vector<std::string> WorkFiles() const;

 private:
  void AddArchive(int area, const std::string& name, const std::vector<StagedMember>& members,
                  const std::vector<std::string>& lines);

  TempDrive drive_;
  std::map<std::string, std::vector<std::string>> descriptions_;
  std::map<std::string, int> areaOf_;
  std::map<int, std::vector<std::string>> archivesOf_;  // in directory order
};

// One archive's entry in a description list.
struct ParsedEntry {
  std::string name;
  std::string text;  // all of its lines, each with its CR LF
  bool operator==(const ParsedEntry&) const = default;
};

// The entries of a list, in order; a line that starts with a space continues the entry before.
std::vector<ParsedEntry> EntriesOf(const std::string& list);

// The text padded with spaces to 60 characters.
std::string Wide(const std::string& text);

}  // namespace descpull::testing
