// A platform for whole runs in the test process: a ScriptedDos that stands in for the command
// interpreter and the console, and has an environment of its own. An extractor command finds the
// members that a staged archive holds and writes the two description files among them into the
// current directory; the import records its list. It can also kill the process at a chosen
// request, to leave the host as a crash would.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/dos.h"
#include "support/scripted_dos.h"

namespace descpull::testing {

using StagedMember = std::pair<std::string, std::string>;  // name, bytes

// The bytes of a staged archive holding the members; the stand-in extractor matches their names
// without regard to case.
std::string StagedArchive(const std::vector<StagedMember>& members);

// One import as the stand-in saw it.
struct StagedImport {
  int area = 0;
  std::string command;
  std::string list;  // the list's bytes at the time; empty when there was none
};

// A delete that reached the platform, with the code it gave.
struct DeleteRecord {
  std::string path;
  DosCode code = dos_code::kOk;
};

// The imports appended to a host file by RecordImportsIn, in order.
std::vector<StagedImport> RecordedImports(const std::string& hostPath);

class StagedCommandsDos : public ScriptedDos {
 public:
  explicit StagedCommandsDos(Dos& inner) : ScriptedDos(inner) {}

  // The process ends with SIGKILL when request number `index` (from 0, every request counted)
  // is about to be made, so that nothing of it happens.
  void KillAt(size_t index) { killAt_ = index; }

  const std::vector<StagedImport>& imports() const { return imports_; }
  // Each import is also appended to this host file, where it outlives a killed process.
  void RecordImportsIn(std::string hostPath) { importRecord_ = std::move(hostPath); }
  const std::vector<DeleteRecord>& deletes() const { return deletes_; }
  const std::vector<std::string>& commands() const { return commands_; }
  const std::string& console() const { return console_; }  // shown to no one
  // Every request in order: its DOS function, and the path or text it names ("3Dh A.TXT").
  const std::vector<std::string>& trace() const { return trace_; }

  // The environment the run sees, instead of the process's.
  std::map<std::string, std::string> environment{{"ZTNODEID", "1"}};

  DosCode Delete(std::string_view path) override;
  std::optional<std::string> GetEnvironment(std::string_view name) override;
  CommandStart RunCommand(std::string_view text) override;
  void ClearScreen() override;
  void WriteConsole(std::string_view text) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;

 protected:
  // Traces the request and kills the process when it is the one to kill at.
  void Requesting(const std::string& function, std::optional<std::string_view> named) override;

 private:
  // The whole file through the inner platform, or nothing when it cannot be read.
  std::optional<std::string> ReadWhole(std::string_view path);
  void WriteWhole(std::string_view path, const std::string& bytes);
  void Extract(std::string_view archivePath);

  std::optional<size_t> killAt_;
  std::string importRecord_;
  std::vector<StagedImport> imports_;
  std::vector<DeleteRecord> deletes_;
  std::vector<std::string> commands_;
  std::string console_;
  std::vector<std::string> trace_;
};

}  // namespace descpull::testing
