// A sample host tree in a temporary folder for tests that run the real descpull binary:
// drive C: with a home directory, a file-area database, and a recording import utility.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace descpull::testing {

struct ProgramResult {
  int exitStatus = -1;
  std::string output;  // standard output and standard error together
};

// One run of the import utility as the recording `rarize` saw it.
struct ImportRecord {
  std::vector<std::string> arguments;
  std::string list;  // the list's bytes at the time of the import
  std::string cwd;
};

class HostTree {
 public:
  HostTree();  // drive C: at <temp>/c, home C:\BBS with ZTWORK\NODE1
  ~HostTree();
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path driveC() const { return root_ / "c"; }
  std::filesystem::path home() const { return root_ / "c" / "BBS"; }

  // Writes "FileArea.Dat" with one 303-byte record per directory, in order.
  void WriteAreaTable(const std::vector<std::string>& dirs);
  // Creates a host folder below drive C: ("FILES/NEW") and returns its host path.
  std::filesystem::path MakeFolder(const std::string& relative);
  void WriteFile(const std::filesystem::path& path, const std::string& bytes);
  static std::string ReadFile(const std::filesystem::path& path);

  // Runs build/descpull in the home directory with the tree's drive map and the recording
  // rarize first on PATH; extra environment entries are added or override.
  ProgramResult Run(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {}) const;

  // What a run of descpull is started with, as NAME=VALUE texts and as the program and its
  // arguments: our environment without COMSPEC, the tree's drive map, node 1 and the recording
  // rarize first on PATH; extra entries are added or override.
  std::vector<std::string> RunEnvironment(const std::map<std::string, std::string>& extra) const;
  static std::vector<std::string> RunArguments(const std::vector<std::string>& arguments);

  // The imports recorded so far, in order.
  std::vector<ImportRecord> Imports() const;

  // Writes a command interpreter that appends each command text to "commands" in root() and
  // runs only the import, extracting nothing; returns its path, for COMSPEC.
  std::string WriteCommandLogger() const;

 private:
  std::filesystem::path root_;
};

// Pointers to the texts and a closing null, as execve takes them; the texts must outlive them.
std::vector<char*> NullTerminated(std::vector<std::string>& texts);

// One 303-byte file-area record with the given directory field.
std::string AreaRecord(const std::string& dir);

}  // namespace descpull::testing
