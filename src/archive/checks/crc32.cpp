#include "archive/checks/crc32.h"

#include <zlib.h>

namespace descpull {

// zlib's, which the program links for ZIP's deflate anyway: its braided loop takes under half
// the time of a table lookup per byte, and every member taken in process is checked by it.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  return static_cast<uint32_t>(
      crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace descpull
