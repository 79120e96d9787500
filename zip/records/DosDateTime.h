// DosDateTime.h -- the DOS date-time of ZIP records: clamping and conversion to and from local time.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/Clock.h"

// Forces each field of a DOS date-time into its range (hour <= 23, minute <= 59, second <= 59,
// month 1..12, day >= 1; every year 1980-2107 stays). A value that needs no change comes back unchanged; the day
// is not limited by the length of its month.
uint32_t ClampDosDateTime(uint32_t dosDateTime);

// A local time as DOS date-time; a time before 1980 is 1 January 1980 00:00:00, one after 2107
// is 31 December 2107 23:59:58. Fractions of a second
// are dropped and the seconds halved, rounded down.
uint32_t DateTimeToDosDateTime(time_t t);
uint32_t DateTimeToDosDateTime(platform::TClockTime t);

// The local time of a DOS date-time's fields; false when they are no real date and time
// (month 0, 30 February, hour 24, 60 seconds and so on), and `t` is then left alone.
bool DosDateTimeToDateTime(uint32_t dosDateTime, time_t& t);
