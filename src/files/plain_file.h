// A file read as plain bytes, such as a database of fixed-length records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/dos_file.h"

namespace descpull {

class PlainFile {
 public:
  // Opens an existing file for reading from byte 0.
  PlainFile(Dos& dos, std::string_view path);

  // The next count bytes; fewer at the end of the file, none past it.
  std::string Read(uint32_t count);
  // The file's length in bytes; the reading position stays.
  uint64_t Length();
  // Closes now, stopping the run when that fails; going out of scope closes quietly.
  void Close() { file_.Close(); }

 private:
  DosFile file_;
};

}  // namespace descpull
