// Date-time records for tests, every field given.
#pragma once

#include "platform/dos/os2def.h"

namespace testsupport {

// Casts plain ints into the narrower DATETIME fields without a range check, so a month of 256
// would become 0. The weekday is not derived from the date: it stays 0 unless the caller gives
// one.
inline DATETIME MakeDateTime(int year, int month, int day, int hours = 0, int minutes = 0,
                             int seconds = 0, int hundredths = 0, int zone = -1,
                             int weekday = 0) {
  DATETIME dt;
  dt.year = static_cast<USHORT>(year);
  dt.month = static_cast<UCHAR>(month);
  dt.day = static_cast<UCHAR>(day);
  dt.hours = static_cast<UCHAR>(hours);
  dt.minutes = static_cast<UCHAR>(minutes);
  dt.seconds = static_cast<UCHAR>(seconds);
  dt.hundredths = static_cast<UCHAR>(hundredths);
  dt.timezone = static_cast<SHORT>(zone);
  dt.weekday = static_cast<UCHAR>(weekday);
  return dt;
}

}  // namespace testsupport
