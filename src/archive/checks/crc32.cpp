/*
 * Computes a CRC-32 over the shared update loop; inverting on entry and exit lets an earlier
 * result continue.
 */
#include "archive/checks/crc32.h"

#include "archive/checks/reflected_crc.h"

namespace descpull {
namespace {

constexpr CrcTables<uint32_t> kTables = MakeReflectedCrcTables<uint32_t, 0xEDB88320>();

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  return ~UpdateReflectedCrc(kTables, bytes, ~crc);
}

}  // namespace descpull
