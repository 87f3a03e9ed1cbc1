/*
 * Answers DOS requests from memory: a path registered with ServeGenerated can be opened, read and
 * sought, while requests to create, write, delete or search fail with a fixed code. Open ties a
 * new handle to the registered entry, Read and Seek move that handle's own position, and Close or
 * CloseAllFiles drops it. Most methods log their name before doing anything else, so failed
 * requests are logged too. Failures returned as a DosCode go through Fail, which keeps the code
 * for GetExtendedError.
 */
#include "support/memory_dos.h"

#include <algorithm>

namespace descpull::testing {

// Serving a path again overwrites its entry in place, so handles already open on it see the new
// length and source but keep their position.
void MemoryDos::ServeGenerated(const std::string& path, uint64_t length, ByteSource source) {
  generated_[path] = Generated{length, std::move(source)};
}

CriticalHandler MemoryDos::GetCriticalHandler() {
  requests.push_back("GetCriticalHandler");
  return criticalHandler_;
}

void MemoryDos::SetCriticalHandler(CriticalHandler handler) {
  requests.push_back("SetCriticalHandler");
  criticalHandler_ = std::move(handler);
}

uint8_t MemoryDos::GetVersion() {
  requests.push_back("GetVersion");
  return 5;
}

// A later success does not reset the code, and neither does asking for it.
DosCode MemoryDos::GetExtendedError() {
  requests.push_back("GetExtendedError");
  return lastError_;
}

void MemoryDos::SetTransferArea(FindData*) { requests.push_back("SetTransferArea"); }

DosCode MemoryDos::FindFirst(std::string_view, uint8_t) {
  requests.push_back("FindFirst");
  return Fail(dos_code::kFileNotFound);
}

// Logged under the same name as FindFirst, so the log does not tell the two apart.
DosCode MemoryDos::FindFirstAfter(std::string_view, uint8_t, std::string_view) {
  requests.push_back("FindFirst");
  return Fail(dos_code::kFileNotFound);
}

DosCode MemoryDos::FindNext() {
  requests.push_back("FindNext");
  return Fail(dos_code::kNoMoreFiles);
}

DosCode MemoryDos::Open(std::string_view path, OpenAccess access, FileHandle& handle) {
  requests.push_back("Open");
  auto file = generated_.find(std::string(path));
  // The path is looked up before the access is judged: an unknown path opened for writing gives
  // kFileNotFound, not kAccessDenied.
  if (file == generated_.end()) return Fail(dos_code::kFileNotFound);
  if (access != OpenAccess::kRead) return Fail(dos_code::kAccessDenied);
  // Numbers only go up and are not reused after a close, so a stale handle fails instead of
  // reaching a newer file.
  handle = nextHandle_++;
  // The pointer stays good because std::map does not move its elements and nothing here erases
  // from generated_.
  handles_[handle] = OpenFile{&file->second, 0};
  return dos_code::kOk;
}

DosCode MemoryDos::Create(std::string_view, uint8_t, FileHandle&) {
  requests.push_back("Create");
  return Fail(dos_code::kAccessDenied);
}

DosCode MemoryDos::Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) {
  requests.push_back("Read");
  // Noted before the handle is checked, so reads on a bad handle count as well.
  readSizes.push_back(count);
  got = 0;
  auto open = handles_.find(handle);
  if (open == handles_.end()) return Fail(dos_code::kInvalidHandle);
  OpenFile& file = open->second;
  // Seek may leave the position past the end; the min keeps the unsigned subtraction from
  // wrapping. With length 100, position 150 leaves 0, and position 90 leaves 10, so a read of 32
  // gets 10.
  uint64_t left = file.file->length - std::min(file.position, file.file->length);
  got = static_cast<uint32_t>(std::min<uint64_t>(count, left));
  // Called even when got is 0, so a source must accept an empty request at or past the end.
  file.file->source(file.position, buffer, got);
  file.position += got;
  return dos_code::kOk;
}

DosCode MemoryDos::Write(FileHandle, const char*, uint32_t, uint32_t& written) {
  requests.push_back("Write");
  written = 0;
  return Fail(dos_code::kAccessDenied);
}

DosCode MemoryDos::Seek(FileHandle handle, int64_t offset, SeekOrigin origin, uint64_t& position) {
  requests.push_back("Seek");
  auto open = handles_.find(handle);
  if (open == handles_.end()) return Fail(dos_code::kInvalidHandle);
  OpenFile& file = open->second;
  int64_t base = origin == SeekOrigin::kStart     ? 0
                 : origin == SeekOrigin::kCurrent ? static_cast<int64_t>(file.position)
                                                  : static_cast<int64_t>(file.file->length);
  // From the end of a 100-byte file, -10 gives 90, while -101 gives -1 and fails with both
  // positions untouched. There is no upper limit.
  if (base + offset < 0) return Fail(dos_code::kInvalidFunction);
  file.position = position = static_cast<uint64_t>(base + offset);
  return dos_code::kOk;
}

DosCode MemoryDos::Close(FileHandle handle) {
  requests.push_back("Close");
  return handles_.erase(handle) ? dos_code::kOk : Fail(dos_code::kInvalidHandle);
}

DosCode MemoryDos::GetFileTime(FileHandle, DosDateTime&) {
  requests.push_back("GetFileTime");
  return dos_code::kOk;
}

DosCode MemoryDos::SetFileTime(FileHandle, DosDateTime) {
  requests.push_back("SetFileTime");
  return Fail(dos_code::kAccessDenied);
}

DosCode MemoryDos::Delete(std::string_view) {
  requests.push_back("Delete");
  return Fail(dos_code::kFileNotFound);
}

DosCode MemoryDos::GetAttributes(std::string_view, uint8_t&) {
  requests.push_back("GetAttributes");
  return Fail(dos_code::kFileNotFound);
}

uint8_t MemoryDos::GetCurrentDrive() {
  requests.push_back("GetCurrentDrive");
  return 2;  // C
}

DosCode MemoryDos::GetCurrentDirectory(uint8_t drive, std::string& directory) {
  requests.push_back("GetCurrentDirectory");
  // Here 0 means the current drive and 3 is C, whereas GetCurrentDrive counts from 0 and calls C
  // 2.
  if (drive != 0 && drive != 3) return Fail(dos_code::kInvalidDrive);
  directory.clear();
  return dos_code::kOk;
}

DosCode MemoryDos::ChangeDirectory(std::string_view) {
  requests.push_back("ChangeDirectory");
  return Fail(dos_code::kPathNotFound);
}

// There are no directories to hold; not a DOS function, so not among the requests.
DirectoryHold MemoryDos::HoldDirectory(std::string_view, bool) {
  return {dos_code::kPathNotFound, "Path not found"};
}

std::optional<std::string> MemoryDos::GetEnvironment(std::string_view) {
  requests.push_back("GetEnvironment");
  return std::nullopt;
}

CommandStart MemoryDos::RunCommand(std::string_view) {
  requests.push_back("RunCommand");
  return CommandStart::kRan;
}

// Every command ends well here; not among the requests, since it only follows RunCommand.
ChildReturn MemoryDos::GetChildReturn() { return {}; }

// Generated files hold no archive, and no archive is read here.
std::string MemoryDos::ReadFileHead(std::string_view, size_t) { return {}; }

DosCode MemoryDos::ReadPlainFile(std::string_view path, size_t, std::string&) {
  // The path is part of the entry, so a search of the log for the bare name finds no match.
  requests.push_back("ReadPlainFile " + std::string(path));
  return Fail(dos_code::kFileNotFound);
}

void MemoryDos::DeferStops(bool) {}

void MemoryDos::ExtractArchiveMembers(const ArchiveFormat&, std::string_view,
                                      const std::vector<std::string>&) {
  requests.push_back("ExtractArchiveMembers");
}

void MemoryDos::ExtractCarriedArchiveMembers(const std::vector<const ArchiveFormat*>&,
                                             std::string_view, const std::vector<std::string>&) {
  requests.push_back("ExtractCarriedArchiveMembers");
}

void MemoryDos::ClearScreen() { requests.push_back("ClearScreen"); }

void MemoryDos::WriteConsole(std::string_view text) {
  requests.push_back("WriteConsole");
  console += text;
}

void MemoryDos::WriteErrorLine(LogLevel, std::string_view line) {
  requests.push_back("WriteErrorLine");
  errors += std::string(line) + "\n";
}

bool MemoryDos::ConsoleIsInteractive() {
  requests.push_back("ConsoleIsInteractive");
  return interactive;
}

void MemoryDos::WaitForKey() { requests.push_back("WaitForKey"); }

// Registered files and the handle counter are kept, so paths can be opened again under new
// numbers.
void MemoryDos::CloseAllFiles() {
  requests.push_back("CloseAllFiles");
  handles_.clear();
}

}  // namespace descpull::testing
