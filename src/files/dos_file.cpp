#include "files/dos_file.h"

#include "base/stopping_failure.h"

namespace descpull {
namespace {

// Names that DOS would read as a pattern, or cut short, never name one file.
bool IsBadFileName(std::string_view path) {
  return path.empty() || path.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos;
}

}  // namespace

DosFile::DosFile(Dos& dos, std::string_view path, Mode mode) : dos_(dos) {
  if (IsBadFileName(path)) throw StoppingFailure("Bad file name");
  DosCode code = dos_code::kOk;
  switch (mode) {
    case Mode::kRead:
      code = dos_.Open(path, OpenAccess::kRead, handle_);
      break;
    case Mode::kUpdate:
      code = dos_.Open(path, OpenAccess::kReadWrite, handle_);
      if (code == dos_code::kFileNotFound) code = dos_.Create(path, 0, handle_);
      break;
    case Mode::kCreate:
      code = dos_.Create(path, 0, handle_);
      break;
  }
  if (code != dos_code::kOk) StopOnDosFailure(dos_, code);
  open_ = true;
}

DosFile::~DosFile() {
  if (!open_) return;
  try {
    dos_.Close(handle_);
  } catch (...) {
    // Only reached while the file is dropped unclosed; nothing more can be done about it.
  }
}

uint32_t DosFile::Read(char* buffer, uint32_t count) {
  uint32_t got = 0;
  if (DosCode code = dos_.Read(handle_, buffer, count, got); code != dos_code::kOk)
    StopOnDosFailure(dos_, code);
  return got;
}

void DosFile::Write(std::string_view bytes) {
  // A write of no bytes would cut the file at the current position.
  if (bytes.empty()) return;
  uint32_t written = 0;
  DosCode code = dos_.Write(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()), written);
  if (code != dos_code::kOk) StopOnDosFailure(dos_, code);
  if (written < bytes.size()) throw StoppingFailure("Disk full");
}

uint64_t DosFile::Seek(int64_t offset, SeekOrigin origin) {
  uint64_t position = 0;
  if (DosCode code = dos_.Seek(handle_, offset, origin, position); code != dos_code::kOk)
    StopOnDosFailure(dos_, code);
  return position;
}

void DosFile::EndHere() {
  uint32_t written = 0;
  if (DosCode code = dos_.Write(handle_, nullptr, 0, written); code != dos_code::kOk)
    StopOnDosFailure(dos_, code);
}

void DosFile::Close() {
  if (!open_) return;
  open_ = false;
  if (DosCode code = dos_.Close(handle_); code != dos_code::kOk) StopOnDosFailure(dos_, code);
}

}  // namespace descpull
