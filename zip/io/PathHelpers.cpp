// PathHelpers.cpp -- pattern test and file date of the engine.
#include "zip/io/PathHelpers.h"

#include "platform/FileTimes.h"
#include "platform/PathParts.h"
#include "zip/records/DosDateTime.h"

bool HasPatternChar(std::string_view text) { return text.find_first_of(PatternChars) != std::string_view::npos; }

platform::TClockTime GetFileDateTime(const std::string& path)
{
    uint32_t dos = 0xFFFFFFFF;
    if (!platform::FileGetDosDateTime(platform::ExcludeTrailingPathDelimiter(path), dos)) {
        // Set again so that the fallback holds whatever the failed call left in dos.
        dos = 0xFFFFFFFF;
    }
    time_t t = 0;
    // If even the clamped value does not convert, the current time stands in for the file's date.
    if (!DosDateTimeToDateTime(ClampDosDateTime(dos), t)) {
        return platform::Now();
    }
    return std::chrono::system_clock::from_time_t(t);
}
