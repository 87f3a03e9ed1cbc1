// A DOS view held in memory, for what real files cannot show on demand: a file of 100 MB that is
// never stored, a disk that fills up, a sharing conflict, a console that is a terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace descpull::testing {

class MemoryDos : public Dos {
 public:
  // Bytes count to count+n of a file that is produced while it is read.
  using ByteSource = std::function<void(uint64_t offset, char* buffer, uint32_t count)>;

  std::map<std::string, std::string> files;  // by the path exactly as the program names it
  std::map<std::string, DosCode> openFailures;  // Open and Create of that path fail so
  DosCode extendedError = dos_code::kOk;       // what GetExtendedError reports
  uint64_t diskSpace = UINT64_MAX;             // bytes that writes may still add
  uint8_t currentDrive = 2;                    // C
  std::string currentDirectory;                // below the root, as DOS 47h gives it
  std::map<std::string, std::string> environment;
  bool interactive = false;

  std::vector<std::string> requests;  // the name of every request, in order
  std::vector<uint32_t> readSizes;    // the count asked for by every Read
  std::string console;                // everything written to the console
  int openHandles() const { return static_cast<int>(handles_.size()); }

  // A read-only file of the given length whose bytes come from source.
  void ServeGenerated(const std::string& path, uint64_t length, ByteSource source);

  CriticalHandler GetCriticalHandler() override;
  void SetCriticalHandler(CriticalHandler handler) override;
  uint8_t GetVersion() override;
  DosCode GetExtendedError() override;
  void SetTransferArea(FindData* area) override;
  DosCode FindFirst(std::string_view pattern, uint8_t attributeMask) override;
  DosCode FindNext() override;
  DosCode Open(std::string_view path, OpenAccess access, FileHandle& handle) override;
  DosCode Create(std::string_view path, uint8_t attributes, FileHandle& handle) override;
  DosCode Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) override;
  DosCode Write(FileHandle handle, const char* buffer, uint32_t count,
                uint32_t& written) override;
  DosCode Seek(FileHandle handle, int64_t offset, SeekOrigin origin,
               uint64_t& position) override;
  DosCode Close(FileHandle handle) override;
  DosCode GetFileTime(FileHandle handle, DosDateTime& stamp) override;
  DosCode SetFileTime(FileHandle handle, DosDateTime stamp) override;
  DosCode Delete(std::string_view path) override;
  DosCode GetAttributes(std::string_view path, uint8_t& attributes) override;
  uint8_t GetCurrentDrive() override;
  DosCode GetCurrentDirectory(uint8_t drive, std::string& directory) override;
  DosCode ChangeDirectory(std::string_view path) override;
  std::optional<std::string> GetEnvironment(std::string_view name) override;
  CommandStart RunCommand(std::string_view text) override;
  void ClearScreen() override;
  void WriteConsole(std::string_view text) override;
  bool ConsoleIsInteractive() override;
  void WaitForKey() override;
  void CloseAllFiles() override;

 private:
  struct Generated {
    uint64_t length = 0;
    ByteSource source;
  };
  struct OpenFile {
    std::string path;
    uint64_t position = 0;
  };

  std::map<std::string, Generated> generated_;
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 5;
  CriticalHandler criticalHandler_;
};

}  // namespace descpull::testing
