/*
 * Computes a CRC-16 over the shared update loop with compile-time tables, the register neither
 * inverted before nor after.
 */
#include "archive/checks/crc16.h"

#include "archive/checks/reflected_crc.h"

namespace descpull {
namespace {

constexpr CrcTables<uint16_t> kTables = MakeReflectedCrcTables<uint16_t, 0xA001>();

}  // namespace

uint16_t Crc16(std::string_view bytes, uint16_t crc) {
  return UpdateReflectedCrc(kTables, bytes, crc);
}

}  // namespace descpull
