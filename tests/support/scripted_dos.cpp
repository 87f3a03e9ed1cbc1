/*
 * Wraps another platform so that each traced request takes a running index and a count per
 * function, is matched against the scripted faults and is logged, all in `Enter`, before the inner
 * platform sees it. Requests that report a DOS code then go one of two ways: `Strike` acts out a
 * fault, or the inner platform answers and `Passed` looks at its code. Both share
 * `scriptedExtendedError_`, which decides whether 59h is answered here or by the inner platform.
 * Opens, closes and deletions are also entered in an account that tests can read. Faults must be
 * scripted before the request they name arrives.
 */
#include "support/scripted_dos.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/stopping_failure.h"

namespace descpull::testing {

// The empty name is what marks a match by running index: `AtIndex(3)` strikes the fourth traced
// request, of whatever function. `AtCall("3Dh", 1)` strikes the second open.
RequestMatch AtIndex(size_t index) { return {"", index}; }

RequestMatch AtCall(std::string function, size_t ordinal) { return {std::move(function), ordinal}; }

// Faults stay in the list after they strike. Indexes and counts only grow, even across `ClearLog`,
// so each fault still matches at most one request.
void ScriptedDos::FailAt(RequestMatch match, DosCode code, std::optional<DosCode> extendedCode) {
  faults_.push_back({std::move(match), FaultKind::kFail, code, extendedCode.value_or(code), {}, 0});
}

// The fault's own code stays kOk and is not used: `Strike` returns the critical failure code for
// this kind.
void ScriptedDos::RaiseCriticalAt(RequestMatch match, CriticalCode criticalCode,
                                  std::optional<DosCode> extendedCode) {
  DosCode extended = extendedCode.value_or(DeviceErrorCode(criticalCode));
  faults_.push_back(
      {std::move(match), FaultKind::kCritical, dos_code::kOk, extended, criticalCode, 0});
}

void ScriptedDos::ShortenWriteAt(RequestMatch match, uint32_t bytes) {
  faults_.push_back(
      {std::move(match), FaultKind::kShortWrite, dos_code::kOk, dos_code::kOk, {}, bytes});
}

std::vector<std::string> ScriptedDos::Functions() const {
  std::vector<std::string> functions;
  for (const LoggedRequest& request : log_) functions.push_back(request.function);
  return functions;
}

// `Requesting` comes first, so if a derived platform throws there, the request takes no index, no
// count and no log entry. Requests that cannot fail take an index too: after a 35h at index 0, an
// open is index 1. The returned pointer looks into `faults_` and holds only until another fault is
// scripted.
const ScriptedDos::Fault* ScriptedDos::Enter(std::string function, bool canFail,
                                             std::optional<std::string_view> named) {
  Requesting(function, named);
  size_t index = nextIndex_++;
  size_t ordinal = callCounts_[function]++;
  auto strikes = [&](const Fault& fault) {
    return fault.match.function.empty()
               ? fault.match.ordinal == index
               : fault.match.function == function && fault.match.ordinal == ordinal;
  };
  auto fault = std::find_if(faults_.begin(), faults_.end(), strikes);
  // A request without a DOS code has no way to report a fault, so scripting one on it is a mistake
  // in the test and stops it rather than passing unnoticed.
  if (fault != faults_.end() && !canFail) {
    throw std::logic_error("a fault is scripted on request " + function + ", which cannot fail");
  }
  log_.push_back({index, std::move(function), canFail});
  return fault == faults_.end() ? nullptr : &*fault;
}

// Only `Write` can act out a short write, and it does so before coming here; on another request it
// is a test mistake. The log's last entry is the struck request, as `Enter` has just added it.
DosCode ScriptedDos::Strike(const Fault& fault) {
  if (fault.kind == FaultKind::kShortWrite) {
    throw std::logic_error("a short write is scripted on request " + log_.back().function);
  }
  // Set before the handler runs, so that a handler asking for the extended error already reads the
  // scripted one.
  scriptedExtendedError_ = fault.extendedCode;
  if (fault.kind == FaultKind::kFail) return fault.code;
  // Asked of the inner platform directly, so that no 35h the program did not make enters the
  // trace.
  CriticalHandler handler = inner_.GetCriticalHandler();
  if (!handler) throw StoppingFailure(DeviceMessage(fault.criticalCode));
  handler(fault.criticalCode);
  return dos_code::kFailedOnCritical;
}

// Only a failure hands the extended error back to the inner platform. After a struck open and a
// successful close, 59h still reads the open's scripted code.
DosCode ScriptedDos::Passed(DosCode code) {
  if (code != dos_code::kOk) scriptedExtendedError_.reset();
  return code;
}

// `openedCount_` counts openings while the set holds what is open now, so a handle number that is
// closed and given out again counts twice.
void ScriptedDos::NoteOpened(DosCode code, FileHandle handle) {
  if (code != dos_code::kOk) return;
  openHandles_.insert(handle);
  ++openedCount_;
}

CriticalHandler ScriptedDos::GetCriticalHandler() {
  Note("35h");
  return inner_.GetCriticalHandler();
}

// The handler is kept by the inner platform alone; `Strike` fetches it from there.
void ScriptedDos::SetCriticalHandler(CriticalHandler handler) {
  Note("25h");
  inner_.SetCriticalHandler(std::move(handler));
}

// The inner platform is asked even when a version is set, so it sees the request either way.
uint8_t ScriptedDos::GetVersion() {
  Note("30h");
  uint8_t major = inner_.GetVersion();
  return version_.value_or(major);
}

// Reading does not use up the scripted code: asking twice gives the same answer.
DosCode ScriptedDos::GetExtendedError() {
  Note("59h");
  return scriptedExtendedError_ ? *scriptedExtendedError_ : inner_.GetExtendedError();
}

void ScriptedDos::SetTransferArea(FindData* area) {
  Note("1Ah");
  inner_.SetTransferArea(area);
}

DosCode ScriptedDos::FindFirst(std::string_view pattern, uint8_t attributeMask) {
  if (const Fault* fault = Enter("4Eh", true, pattern)) return Strike(*fault);
  return Passed(inner_.FindFirst(pattern, attributeMask));
}

// Logged and counted as 4Eh like `FindFirst`, so the two share one ordinal sequence.
DosCode ScriptedDos::FindFirstAfter(std::string_view pattern, uint8_t attributeMask,
                                    std::string_view after) {
  if (const Fault* fault = Enter("4Eh", true, pattern)) return Strike(*fault);
  return Passed(inner_.FindFirstAfter(pattern, attributeMask, after));
}

DosCode ScriptedDos::FindNext() {
  if (const Fault* fault = Enter("4Fh", true)) return Strike(*fault);
  return Passed(inner_.FindNext());
}

// A struck open never reaches the inner platform: `handle` keeps the caller's value and nothing is
// entered as open.
DosCode ScriptedDos::Open(std::string_view path, OpenAccess access, FileHandle& handle) {
  if (const Fault* fault = Enter("3Dh", true, path)) return Strike(*fault);
  DosCode code = Passed(inner_.Open(path, access, handle));
  NoteOpened(code, handle);
  return code;
}

// Counted apart from 3Dh for matching, but its handles join the same account as those of `Open`.
DosCode ScriptedDos::Create(std::string_view path, uint8_t attributes, FileHandle& handle) {
  if (const Fault* fault = Enter("3Ch", true, path)) return Strike(*fault);
  DosCode code = Passed(inner_.Create(path, attributes, handle));
  NoteOpened(code, handle);
  return code;
}

DosCode ScriptedDos::Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) {
  if (const Fault* fault = Enter("3Fh", true)) {
    // Tells the caller that no bytes came, instead of leaving an old count; the buffer is
    // untouched.
    got = 0;
    return Strike(*fault);
  }
  return Passed(inner_.Read(handle, buffer, count, got));
}

DosCode ScriptedDos::Write(FileHandle handle, const char* buffer, uint32_t count,
                           uint32_t& written) {
  const Fault* fault = Enter("40h", true);
  // With 512 bytes asked and a limit of 100, the inner platform gets 100 and `written` reports
  // what it wrote. A limit above the count changes nothing. This kind must be taken before
  // `Strike`, which rejects it.
  if (fault != nullptr && fault->kind == FaultKind::kShortWrite) {
    return Passed(inner_.Write(handle, buffer, std::min(count, fault->bytes), written));
  }
  if (fault != nullptr) {
    written = 0;
    return Strike(*fault);
  }
  return Passed(inner_.Write(handle, buffer, count, written));
}

DosCode ScriptedDos::Seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                          uint64_t& position) {
  if (const Fault* fault = Enter("42h", true)) return Strike(*fault);
  return Passed(inner_.Seek(handle, offset, origin, position));
}

// The fault is looked up first but acted on last, so a struck close still reaches the inner
// platform and leaves the account. `Strike` must follow `Passed`, or a failure of the inner close
// would clear the extended error just scripted.
DosCode ScriptedDos::Close(FileHandle handle) {
  const Fault* fault = Enter("3Eh", true);
  if (openHandles_.erase(handle) == 1) {
    ++closedCount_;
  } else {
    ++strayCloseCount_;
  }
  DosCode code = Passed(inner_.Close(handle));
  return fault != nullptr ? Strike(*fault) : code;
}

// The two forms of 57h are counted separately: `AtCall("57h/1", 0)` is the first setting of a
// time, however many were read before.
DosCode ScriptedDos::GetFileTime(FileHandle handle, DosDateTime& stamp) {
  if (const Fault* fault = Enter("57h/0", true)) return Strike(*fault);
  return Passed(inner_.GetFileTime(handle, stamp));
}

DosCode ScriptedDos::SetFileTime(FileHandle handle, DosDateTime stamp) {
  if (const Fault* fault = Enter("57h/1", true)) return Strike(*fault);
  return Passed(inner_.SetFileTime(handle, stamp));
}

DosCode ScriptedDos::Delete(std::string_view path) {
  const Fault* fault = Enter("41h", true, path);
  // Recorded before the fault acts, so a deletion that was made to fail is listed too.
  deletions_.emplace_back(path);
  if (fault != nullptr) return Strike(*fault);
  return Passed(inner_.Delete(path));
}

DosCode ScriptedDos::GetAttributes(std::string_view path, uint8_t& attributes) {
  if (const Fault* fault = Enter("43h", true, path)) return Strike(*fault);
  return Passed(inner_.GetAttributes(path, attributes));
}

uint8_t ScriptedDos::GetCurrentDrive() {
  Note("19h");
  return inner_.GetCurrentDrive();
}

DosCode ScriptedDos::GetCurrentDirectory(uint8_t drive, std::string& directory) {
  if (const Fault* fault = Enter("47h", true)) return Strike(*fault);
  return Passed(inner_.GetCurrentDirectory(drive, directory));
}

DosCode ScriptedDos::ChangeDirectory(std::string_view path) {
  if (const Fault* fault = Enter("3Bh", true, path)) return Strike(*fault);
  return Passed(inner_.ChangeDirectory(path));
}

// No DOS function, so not in the trace: the traces stay DOS's order of requests.
DirectoryHold ScriptedDos::HoldDirectory(std::string_view path, bool wait) {
  return inner_.HoldDirectory(path, wait);
}

std::optional<std::string> ScriptedDos::GetEnvironment(std::string_view name) {
  Note("env", name);
  return inner_.GetEnvironment(name);
}

// Its outcome is a `CommandStart`, not a DOS code, so a fault scripted on 4Bh ends in the logic
// error of `Enter`.
CommandStart ScriptedDos::RunCommand(std::string_view text) {
  Note("4Bh", text);
  return inner_.RunCommand(text);
}

// Not traced: asked after every command, it would only repeat 4Bh in the trace.
ChildReturn ScriptedDos::GetChildReturn() { return inner_.GetChildReturn(); }

// No DOS function, so not in the trace, as HoldDirectory.
std::string ScriptedDos::ReadFileHead(std::string_view path, size_t count) {
  return inner_.ReadFileHead(path, count);
}

// Takes no index, so it cannot shift faults scripted by index. Its code does not go through
// `Passed` either, so a scripted extended error outlasts it.
DosCode ScriptedDos::ReadPlainFile(std::string_view path, size_t limit, std::string& bytes) {
  return inner_.ReadPlainFile(path, limit, bytes);
}

void ScriptedDos::DeferStops(bool defer) { inner_.DeferStops(defer); }

// `Requesting` is told the archive's path but not the member names. Both ways of extracting are
// logged and counted under the same word.
void ScriptedDos::ExtractArchiveMembers(const ArchiveFormat& format, std::string_view path,
                                        const std::vector<std::string>& names) {
  Note("extract", path);
  inner_.ExtractArchiveMembers(format, path, names);
}

void ScriptedDos::ExtractCarriedArchiveMembers(const std::vector<const ArchiveFormat*>& formats,
                                               std::string_view path,
                                               const std::vector<std::string>& names) {
  Note("extract", path);
  inner_.ExtractCarriedArchiveMembers(formats, path, names);
}

void ScriptedDos::ClearScreen() {
  Note("cls");
  inner_.ClearScreen();
}

// The text is not passed to `Requesting`, unlike the line in `WriteErrorLine`.
void ScriptedDos::WriteConsole(std::string_view text) {
  Note("con");
  inner_.WriteConsole(text);
}

void ScriptedDos::WriteErrorLine(LogLevel level, std::string_view line) {
  Note("err", line);
  inner_.WriteErrorLine(level, line);
}

bool ScriptedDos::ConsoleIsInteractive() {
  Note("tty");
  return inner_.ConsoleIsInteractive();
}

void ScriptedDos::WaitForKey() {
  Note("0Ch");
  inner_.WaitForKey();
}

// No DOS function, so not in the trace.
void ScriptedDos::WatchDirectories() { inner_.WatchDirectories(); }

// With three handles open, this adds three to `closedCount_` but one entry to the log. The set is
// emptied, so a later `Close` of one of those handles counts as stray.
void ScriptedDos::CloseAllFiles() {
  Note("close-all");
  closedCount_ += static_cast<int>(openHandles_.size());
  openHandles_.clear();
  inner_.CloseAllFiles();
}

}  // namespace descpull::testing
