// A platform for tests: passes every request on to another platform, logs it under its DOS
// function name, makes the scripted ones fail, and keeps account of the files opened, closed and
// deleted, so a test can show that nothing is left open and nothing is closed or deleted twice.
// A test platform that changes a few requests derives from it and keeps the rest as they are.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/dos.h"

namespace descpull::testing {

// Which request a scripted fault strikes; when several are scripted on one request, the first
// scripted wins. Without a function name, the request with that running
// index; with one, the ordinal-th request of that function. Both count from 0.
struct RequestMatch {
  std::string function;
  size_t ordinal = 0;
};
RequestMatch AtIndex(size_t index);
RequestMatch AtCall(std::string function, size_t ordinal);

struct LoggedRequest {
  size_t index = 0;
  // The INT 21h function ("3Dh", "57h/0", "4Bh" for a command, ...), or for the requests that
  // DOS does not serve that way: "env", "cls", "con" (console output),
  // "err" (standard error), "tty", "close-all".
  std::string function;
  bool canFail = false;  // it reports a DOS code, so a fault can be scripted on it
};

class ScriptedDos : public Dos {
 public:
  explicit ScriptedDos(Dos& inner) : inner_(inner) {}
  // Over another scripted platform, such as a derived one, instead of copying it.
  explicit ScriptedDos(ScriptedDos& inner) : inner_(inner) {}

  // The struck request fails with the code and has no effect; a close still lets its handle go,
  // as DOS does. The extended error then reads `extendedCode`, by default the code itself (DOS
  // reports a sharing conflict as 5 with an extended 32).
  void FailAt(RequestMatch match, DosCode code, std::optional<DosCode> extendedCode = std::nullopt);
  // The struck request raises a critical error, as a failing device does: the installed handler
  // is called with the code while the extended error reads `extendedCode` (DOS's default is the
  // critical code + 19), then the request fails with 83. With no handler installed it is a
  // StoppingFailure with the device's message.
  void RaiseCriticalAt(RequestMatch match, CriticalCode criticalCode,
                       std::optional<DosCode> extendedCode = std::nullopt);
  // The struck write (40h) writes at most `bytes` bytes and reports success.
  void ShortenWriteAt(RequestMatch match, uint32_t bytes);
  // The DOS major version that 30h reports from now on.
  void SetVersion(uint8_t major) { version_ = major; }

  const std::vector<LoggedRequest>& log() const { return log_; }
  std::vector<std::string> Functions() const;  // the logged function names, in order
  void ClearLog() { log_.clear(); }            // the running index goes on

  const std::set<FileHandle>& openHandles() const { return openHandles_; }
  int openedCount() const { return openedCount_; }
  int closedCount() const { return closedCount_; }
  int strayCloseCount() const { return strayCloseCount_; }  // closes of handles not open
  const std::vector<std::string>& deletions() const { return deletions_; }  // every 41h asked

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
  void WatchDirectories() override;

 protected:
  // Called first on every request, before it is logged or does anything, with its function and
  // the path, pattern or text it names, if it names one.
  virtual void Requesting(const std::string& /*function*/,
                          std::optional<std::string_view> /*named*/) {}
  // Logs a request that cannot fail, for a derived platform that answers it itself.
  void Note(std::string function, std::optional<std::string_view> named = std::nullopt) {
    Enter(std::move(function), false, named);
  }
  Dos& inner() { return inner_; }  // reached without being logged

 private:
  enum class FaultKind { kFail, kCritical, kShortWrite };
  struct Fault {
    RequestMatch match;
    FaultKind kind = FaultKind::kFail;
    DosCode code = dos_code::kOk;  // kFail: the failure
    DosCode extendedCode = dos_code::kOk;
    CriticalCode criticalCode{};
    uint32_t bytes = 0;  // kShortWrite
  };

  // Logs the request and returns the fault scripted on it, if any.
  const Fault* Enter(std::string function, bool canFail,
                     std::optional<std::string_view> named = std::nullopt);
  // Acts out a fault of kind kFail or kCritical and returns the code the request fails with.
  DosCode Strike(const Fault& fault);
  // A code from the inner platform, which then answers the extended error itself.
  DosCode Passed(DosCode code);
  void NoteOpened(DosCode code, FileHandle handle);

  Dos& inner_;
  std::vector<Fault> faults_;
  std::vector<LoggedRequest> log_;
  size_t nextIndex_ = 0;
  std::map<std::string, size_t> callCounts_;  // requests so far, per function
  std::optional<uint8_t> version_;
  std::optional<DosCode> scriptedExtendedError_;

  std::set<FileHandle> openHandles_;
  int openedCount_ = 0;
  int closedCount_ = 0;
  int strayCloseCount_ = 0;
  std::vector<std::string> deletions_;
};

}  // namespace descpull::testing
