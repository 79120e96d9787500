// FileTimes.h -- DOS date-times and the last-write time of files.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

// DOS date-time: date in the high 16 bits, time in the low 16, local time, 2-second steps.
uint32_t DosDateTimeFromUnix(time_t t);
// A DOS value that is not a real date (month 0, day 31 February) is normalised by mktime.
time_t UnixFromDosDateTime(uint32_t dos);
// Last-write time as DOS date-time; false when the file is missing.
bool FileGetDosDateTime(const std::string& path, uint32_t& dos);
bool FileSetDosDateTime(const std::string& path, uint32_t dos);
bool FileSetUnixTime(const std::string& path, time_t t);
// The same for a file that is open: the name is not looked up again, so a link put in its place
// meanwhile is not followed. Only the last-write time changes; the access time stays.
bool FileSetDosDateTime(int handle, uint32_t dos);
// The same with the time already converted (UnixFromDosDateTime reads the time zone each call).
bool FileSetLastWriteTime(int handle, time_t t);

} // namespace platform
