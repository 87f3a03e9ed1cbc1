// A platform for what the real one cannot show on demand: a file of any length that is made
// while it is read and never stored, and a console that records what it is shown and can claim
// to be a terminal. There is no disk beside the generated files; the program stands at the root
// of drive C: and the environment is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/dos.h"

namespace descpull::testing {

class MemoryDos : public Dos {
 public:
  // Fills buffer with count bytes of the file from offset on.
  using ByteSource = std::function<void(uint64_t offset, char* buffer, uint32_t count)>;

  // A read-only file of the given length at exactly this DOS path.
  void ServeGenerated(const std::string& path, uint64_t length, ByteSource source);

  bool interactive = false;  // what ConsoleIsInteractive answers

  std::vector<std::string> requests;  // the name of every request, in order
  std::vector<uint32_t> readSizes;    // the count asked for by every read
  std::string console;                // everything written to the console
  std::string errors;                 // the lines written to standard error, each ending in LF

  CriticalHandler GetCriticalHandler() override;
  void SetCriticalHandler(CriticalHandler handler) override;
  uint8_t GetVersion() override;
  DosCode GetExtendedError() override;
  void SetTransferArea(FindData* area) override;
  DosCode FindFirst(std::string_view pattern, uint8_t attributeMask) override;
  DosCode FindNext() override;
  DosCode FindFirstAfter(std::string_view pattern, uint8_t attributeMask,
                         std::string_view after) override;
  DosCode Open(std::string_view path, OpenAccess access, FileHandle& handle) override;
  DosCode Create(std::string_view path, uint8_t attributes, FileHandle& handle) override;
  DosCode Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) override;
  DosCode Write(FileHandle handle, const char* buffer, uint32_t count, uint32_t& written) override;
  DosCode Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t& position) override;
  DosCode Close(FileHandle handle) override;
  DosCode GetFileTime(FileHandle handle, DosDateTime& stamp) override;
  DosCode SetFileTime(FileHandle handle, DosDateTime stamp) override;
  DosCode Delete(std::string_view path) override;
  DosCode GetAttributes(std::string_view path, uint8_t& attributes) override;
  uint8_t GetCurrentDrive() override;
  DosCode GetCurrentDirectory(uint8_t drive, std::string& directory) override;
  DosCode ChangeDirectory(std::string_view path) override;
  DirectoryHold HoldDirectory(std::string_view path, bool wait) override;
  std::optional<std::string> GetEnvironment(std::string_view name) override;
  CommandStart RunCommand(std::string_view text) override;
  ChildReturn GetChildReturn() override;
  std::string ReadFileHead(std::string_view path, size_t count) override;
  DosCode ReadPlainFile(std::string_view path, size_t limit, std::string& bytes) override;
  void DeferStops(bool defer) override;
  void ExtractArchiveMembers(const ArchiveFormat& format, std::string_view path,
                             const std::vector<std::string>& names) override;
  void ExtractCarriedArchiveMembers(const std::vector<const ArchiveFormat*>& formats,
                                    std::string_view path,
                                    const std::vector<std::string>& names) override;
  void ClearScreen() override;
  void WriteConsole(std::string_view text) override;
  void WriteErrorLine(LogLevel level, std::string_view line) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;
  void CloseAllFiles() override;
  void WatchDirectories() override {}  // nothing to watch in memory; no DOS request either

 private:
  struct Generated {
    uint64_t length = 0;
    ByteSource source;
  };
  struct OpenFile {
    const Generated* file = nullptr;
    uint64_t position = 0;
  };

  // The last failure is what GetExtendedError reports.
  DosCode Fail(DosCode code) { return lastError_ = code; }

  std::map<std::string, Generated> generated_;
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 5;
  CriticalHandler criticalHandler_;
  DosCode lastError_ = dos_code::kOk;
};

}  // namespace descpull::testing
