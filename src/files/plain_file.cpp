/*
 * Reads bytes through one DosFile, whose failures stop the run.
 */
#include "files/plain_file.h"

namespace descpull {

PlainFile::PlainFile(Dos& dos, std::string_view path) : file_(dos, path, DosFile::Mode::kRead) {}

std::string PlainFile::Read(uint32_t count) {
  std::string bytes(count, '\0');
  // Cut to what was read: 100 asked with 30 left gives 30.
  bytes.resize(file_.Read(bytes.data(), count));
  return bytes;
}

uint64_t PlainFile::Length() {
  uint64_t position = file_.Seek(0, SeekOrigin::kCurrent);
  uint64_t length = file_.Seek(0, SeekOrigin::kEnd);
  // Otherwise the next Read would start at the end.
  file_.Seek(static_cast<int64_t>(position), SeekOrigin::kStart);
  return length;
}

}  // namespace descpull
