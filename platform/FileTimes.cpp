// FileTimes.cpp -- DOS date-times and the last-write time of files.
#include "platform/FileTimes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Packs year - 1980, month and day into 7, 4 and 5 bits, and hour, minute and half seconds into 5,
// 6 and 5. Local time 15 March 2024, 13:45:31 gives date 0x586F and time 0x6DAF, together
// 0x586F6DAF; the odd second is lost and reads back as 30.
uint32_t DosDateTimeFromUnix(time_t t)
{
    struct tm tmv;
    if (!localtime_r(&t, &tmv)) {
        return 0;
    }
    const int year = tmv.tm_year + 1900;
    // The year field holds 0 to 127. Without these two limits 1979 would wrap round and 2108 would
    // spill out of the field, so times outside the range take the nearest DOS value.
    if (year < 1980) {
        return (0u << 25) | (1u << 21) | (1u << 16); // 1 January 1980, 00:00:00
    }
    if (year > 2107) {
        return 0xFF9FBF7Du; // 31 December 2107, 23:59:58, the last DOS value
    }
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(tmv.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(tmv.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(tmv.tm_hour) << 11) | (static_cast<uint32_t>(tmv.tm_min) << 5) |
                          static_cast<uint32_t>(tmv.tm_sec / 2);
    return (date << 16) | time;
}

time_t UnixFromDosDateTime(uint32_t dos)
{
    struct tm tmv = {};
    // DOS counts years from 1980 and struct tm from 1900, hence 80; months start at 1 in DOS and
    // at 0 in struct tm.
    tmv.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
    tmv.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
    tmv.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
    tmv.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
    tmv.tm_min = static_cast<int>((dos >> 5) & 0x3F);
    tmv.tm_sec = static_cast<int>(dos & 0x1F) * 2;
    // Lets mktime find out whether summer time applied on that date; a fixed 0 would shift summer
    // times by an hour.
    tmv.tm_isdst = -1;
    return mktime(&tmv);
}

bool FileGetDosDateTime(const std::string& path, uint32_t& dos)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
    dos = DosDateTimeFromUnix(st.st_mtim.tv_sec);
    return true;
}

bool FileSetUnixTime(const std::string& path, time_t t)
{
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    // The access time is set to the same moment as the last-write time, unlike in
    // FileSetLastWriteTime. With flags 0 a link is followed and its target changed.
    times[1] = times[0];
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool FileSetDosDateTime(const std::string& path, uint32_t dos)
{
    const time_t t = UnixFromDosDateTime(dos);
    // -1 is mktime's failure answer. It cannot be mistaken for a real time here, since even a DOS
    // value with month 0 and day 0 lies in 1979, long after the second before 1970.
    if (t == static_cast<time_t>(-1)) {
        return false;
    }
    return FileSetUnixTime(path, t);
}

bool FileSetDosDateTime(int handle, uint32_t dos)
{
    const time_t t = UnixFromDosDateTime(dos);
    if (t == static_cast<time_t>(-1)) {
        return false;
    }
    return FileSetLastWriteTime(handle, t);
}

bool FileSetLastWriteTime(int handle, time_t t)
{
    // The last-write time only, as the Windows call sets it: the access time stays.
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time alone and makes the tv_sec beside it meaningless.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    return futimens(handle, times) == 0;
}

} // namespace platform
