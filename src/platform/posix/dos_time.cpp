/*
 * Converts between host time and DOS's packed date and time words, going through the host's local
 * calendar both ways, so the result depends on the time zone in force.
 */
#include "platform/posix/dos_time.h"

namespace descpull {

DosDateTime DosDateTimeOf(time_t hostTime) {
  tm local{};
  localtime_r(&hostTime, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) return {0, 1 << 5 | 1};  // 1980-01-01 00:00:00
  if (year > 2107) return {23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31};
  DosDateTime stamp;
  stamp.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // Year from 1980, month from 1, day: 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639.
  stamp.date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return stamp;
}

time_t HostTimeOf(DosDateTime stamp) {
  tm local{};
  // tm_year counts from 1900, the DOS year from 1980.
  local.tm_year = (stamp.date >> 9) + 80;
  local.tm_mon = (stamp.date >> 5 & 15) - 1;
  local.tm_mday = stamp.date & 31;
  local.tm_hour = stamp.time >> 11;
  local.tm_min = stamp.time >> 5 & 63;
  local.tm_sec = (stamp.time & 31) * 2;
  local.tm_isdst = -1;  // the host knows whether summer time applied then
  return mktime(&local);
}

}  // namespace descpull
