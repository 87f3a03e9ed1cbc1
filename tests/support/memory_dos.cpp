#include "support/memory_dos.h"

#include <algorithm>

namespace descpull::testing {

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

DosCode MemoryDos::GetExtendedError() {
  requests.push_back("GetExtendedError");
  return extendedError;
}

void MemoryDos::SetTransferArea(FindData*) { requests.push_back("SetTransferArea"); }

DosCode MemoryDos::FindFirst(std::string_view, uint8_t) {
  requests.push_back("FindFirst");
  return dos_code::kFileNotFound;
}

DosCode MemoryDos::FindNext() {
  requests.push_back("FindNext");
  return dos_code::kNoMoreFiles;
}

DosCode MemoryDos::Open(std::string_view path, OpenAccess, FileHandle& handle) {
  requests.push_back("Open");
  std::string name(path);
  if (auto failure = openFailures.find(name); failure != openFailures.end()) return failure->second;
  if (!files.contains(name) && !generated_.contains(name)) return dos_code::kFileNotFound;
  handle = nextHandle_++;
  handles_[handle] = OpenFile{name, 0};
  return dos_code::kOk;
}

DosCode MemoryDos::Create(std::string_view path, uint8_t, FileHandle& handle) {
  requests.push_back("Create");
  std::string name(path);
  if (auto failure = openFailures.find(name); failure != openFailures.end()) return failure->second;
  files[name].clear();
  handle = nextHandle_++;
  handles_[handle] = OpenFile{name, 0};
  return dos_code::kOk;
}

DosCode MemoryDos::Read(FileHandle handle, char* buffer, uint32_t count, uint32_t& got) {
  requests.push_back("Read");
  readSizes.push_back(count);
  got = 0;
  auto open = handles_.find(handle);
  if (open == handles_.end()) return dos_code::kInvalidHandle;
  OpenFile& file = open->second;
  if (auto source = generated_.find(file.path); source != generated_.end()) {
    uint64_t left = source->second.length - std::min(file.position, source->second.length);
    got = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    source->second.source(file.position, buffer, got);
  } else {
    const std::string& bytes = files[file.path];
    uint64_t left = bytes.size() - std::min<uint64_t>(file.position, bytes.size());
    got = static_cast<uint32_t>(std::min<uint64_t>(count, left));
    std::copy_n(bytes.data() + file.position, got, buffer);
  }
  file.position += got;
  return dos_code::kOk;
}

DosCode MemoryDos::Write(FileHandle handle, const char* buffer, uint32_t count,
                         uint32_t& written) {
  requests.push_back("Write");
  written = 0;
  auto open = handles_.find(handle);
  if (open == handles_.end() || generated_.contains(open->second.path))
    return dos_code::kInvalidHandle;
  OpenFile& file = open->second;
  std::string& bytes = files[file.path];
  if (count == 0) {  // DOS cuts the file here
    bytes.resize(file.position);
    return dos_code::kOk;
  }
  uint64_t end = file.position + count;
  uint64_t growth = end > bytes.size() ? end - bytes.size() : 0;
  if (growth > diskSpace) count -= static_cast<uint32_t>(growth - diskSpace);
  if (file.position + count > bytes.size()) bytes.resize(file.position + count);
  std::copy_n(buffer, count, bytes.data() + file.position);
  diskSpace -= std::min<uint64_t>(diskSpace, growth);
  file.position += count;
  written = count;
  return dos_code::kOk;
}

DosCode MemoryDos::Seek(FileHandle handle, int64_t offset, SeekOrigin origin,
                        uint64_t& position) {
  requests.push_back("Seek");
  auto open = handles_.find(handle);
  if (open == handles_.end()) return dos_code::kInvalidHandle;
  OpenFile& file = open->second;
  auto source = generated_.find(file.path);
  uint64_t length = source != generated_.end() ? source->second.length : files[file.path].size();
  int64_t base = origin == SeekOrigin::kStart     ? 0
                 : origin == SeekOrigin::kCurrent ? static_cast<int64_t>(file.position)
                                                  : static_cast<int64_t>(length);
  if (base + offset < 0) return dos_code::kInvalidFunction;
  file.position = position = static_cast<uint64_t>(base + offset);
  return dos_code::kOk;
}

DosCode MemoryDos::Close(FileHandle handle) {
  requests.push_back("Close");
  return handles_.erase(handle) ? dos_code::kOk : dos_code::kInvalidHandle;
}

DosCode MemoryDos::GetFileTime(FileHandle, DosDateTime&) {
  requests.push_back("GetFileTime");
  return dos_code::kOk;
}

DosCode MemoryDos::SetFileTime(FileHandle, DosDateTime) {
  requests.push_back("SetFileTime");
  return dos_code::kOk;
}

DosCode MemoryDos::Delete(std::string_view path) {
  requests.push_back("Delete");
  return files.erase(std::string(path)) ? dos_code::kOk : dos_code::kFileNotFound;
}

DosCode MemoryDos::GetAttributes(std::string_view path, uint8_t& attributes) {
  requests.push_back("GetAttributes");
  attributes = attribute::kArchive;
  return files.contains(std::string(path)) ? dos_code::kOk : dos_code::kFileNotFound;
}

uint8_t MemoryDos::GetCurrentDrive() {
  requests.push_back("GetCurrentDrive");
  return currentDrive;
}

DosCode MemoryDos::GetCurrentDirectory(uint8_t drive, std::string& directory) {
  requests.push_back("GetCurrentDirectory");
  if (drive != 0 && drive != currentDrive + 1) return dos_code::kInvalidDrive;
  directory = currentDirectory;
  return dos_code::kOk;
}

DosCode MemoryDos::ChangeDirectory(std::string_view) {
  requests.push_back("ChangeDirectory");
  return dos_code::kOk;
}

std::optional<std::string> MemoryDos::GetEnvironment(std::string_view name) {
  requests.push_back("GetEnvironment");
  auto value = environment.find(std::string(name));
  if (value == environment.end()) return std::nullopt;
  return value->second;
}

CommandStart MemoryDos::RunCommand(std::string_view) {
  requests.push_back("RunCommand");
  return CommandStart::kRan;
}

void MemoryDos::ClearScreen() { requests.push_back("ClearScreen"); }

void MemoryDos::WriteConsole(std::string_view text) {
  requests.push_back("WriteConsole");
  console += text;
}

bool MemoryDos::ConsoleIsInteractive() {
  requests.push_back("ConsoleIsInteractive");
  return interactive;
}

void MemoryDos::WaitForKey() { requests.push_back("WaitForKey"); }

void MemoryDos::CloseAllFiles() {
  requests.push_back("CloseAllFiles");
  handles_.clear();
}

}  // namespace descpull::testing
