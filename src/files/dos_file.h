// One file that the run itself reads or writes through the DOS view, closed when it goes.
//
// Every failure stops the run with the message a user knows ("File not found", "Disk full",
// ...). A device failure never comes back here: with no critical-error handler installed the
// platform stops the run itself with the device's message.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/dos.h"

namespace descpull {

class DosFile {
 public:
  enum class Mode {
    kRead,    // an existing file, for reading
    kUpdate,  // for reading and writing at any place; created when missing
    kCreate,  // created, or emptied when it exists
  };

  DosFile(Dos& dos, std::string_view path, Mode mode);
  ~DosFile();  // closes quietly when Close was not called: a failure is then already stopping
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Up to count bytes from the current position; fewer at the end of the file.
  uint32_t Read(char* buffer, uint32_t count);
  // All of the bytes at the current position, or the run stops with "Disk full".
  void Write(std::string_view bytes);
  // The new position from the start of the file.
  uint64_t Seek(int64_t offset, SeekOrigin origin);
  // Ends the file at the current position (DOS's write of no bytes).
  void EndHere();
  void Close();

 private:
  Dos& dos_;
  FileHandle handle_ = 0;
  bool open_ = false;
};

}  // namespace descpull
