// Edition.h -- the school year this build belongs to, its notice date and the way to a new edition.
#pragma once

#include <string>
#include <string_view>

// The edition, fixed at build time by LARKOT_SCHOOL_YEAR ("2026-27"): four-digit start year,
// hyphen, two-digit end year. A release for a new school year changes only that cache default.
inline constexpr const char* SchoolYear = LARKOT_SCHOOL_YEAR;

// True when the current local date and time (platform::Now()) is strictly later than 1 August
// 00:00:00 of the year that the last two characters of the school year name.
bool EditionNoticeDue();
bool EditionNoticeDue(std::string_view schoolYear);

// The web page where a new edition is downloaded: LARKOT_DOWNLOAD_URL of the build, empty when
// the build names none (as a distribution's package does: updates come through its own channel).
std::string DownloadPage();

// "Oppdater": opens the download page and answers true, after which the program ends. Without a
// page, one sentence says that updates come through the system's software updates or the
// school's IT; a page that cannot be opened is reported. Both answer false: the program goes on.
bool OpenDownloadPage();

// Points DownloadPage() elsewhere for the life of this object (tests), then restores it.
class TScopedDownloadPage
{
public:
    explicit TScopedDownloadPage(std::string page);
    ~TScopedDownloadPage();
    TScopedDownloadPage(const TScopedDownloadPage&) = delete;
    TScopedDownloadPage& operator=(const TScopedDownloadPage&) = delete;

private:
    std::string FPrevious;
};
