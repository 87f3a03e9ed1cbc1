/*
 * Splits a packed DOS stamp into calendar fields, which mktime turns into seconds.
 */
#include "archive/checks/stored_fields.h"

namespace descpull {

std::optional<timespec> LocalTimeOfDosStamp(uint32_t stamp) {
  std::tm local{};
  // Stored in two-second steps: 29 gives 58.
  local.tm_sec = static_cast<int>(stamp & 0x1f) * 2;
  local.tm_min = static_cast<int>(stamp >> 5 & 0x3f);
  local.tm_hour = static_cast<int>(stamp >> 11 & 0x1f);
  local.tm_mday = static_cast<int>(stamp >> 16 & 0x1f);
  local.tm_mon = static_cast<int>(stamp >> 21 & 0x0f) - 1;
  local.tm_year = static_cast<int>(stamp >> 25) + 80;
  // Negative, so mktime itself works out whether daylight saving applies.
  local.tm_isdst = -1;
  // Out-of-range fields are carried over, not refused: day 0 becomes the previous month's last
  // day.
  std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return timespec{seconds, 0};
}

}  // namespace descpull
