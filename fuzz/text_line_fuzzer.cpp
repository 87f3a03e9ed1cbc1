// Any bytes as a text file, read line by line with any amount kept: every line ends, within
// what was asked for, without the bytes that end, join or drop lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/text_file.h"
#include "support/memory_dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose how much of a line is kept: 0 to 65535.
  const size_t keep = data[0] | data[1] << 8;
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  descpull::testing::MemoryDos dos;
  dos.ServeGenerated("C:\\FUZZ.TXT", bytes.size(), [&](uint64_t offset, char* out, uint32_t n) {
    std::memcpy(out, bytes.data() + offset, n);
  });
  descpull::TextReader reader(dos, "C:\\FUZZ.TXT");
  size_t lines = 0;
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine(keep);
    if (line.size() > keep) std::abort();
    if (line.find('\0') != std::string::npos || line.find('\x1a') != std::string::npos)
      std::abort();
    // A CR stays in a line only right after a LF.
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\r' && (i == 0 || line[i - 1] != '\n')) std::abort();
    }
    if (++lines > bytes.size()) std::abort();  // every line reads at least one byte
  }
  reader.Close();
  return 0;
}
