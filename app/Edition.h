// Edition.h -- the school year this build belongs to, its notice date and the installer address.
#pragma once

#include <string>

// The edition, fixed at build time ("2023-24"): four-digit start year, hyphen, two-digit end year.
inline constexpr const char* SchoolYear = LARKOT_SCHOOL_YEAR;

// True when the current local date and time (platform::Now()) is strictly later than 1 August
// 00:00:00 of the year that the last two characters of SchoolYear name.
bool EditionNoticeDue();

// Where the installer of the current edition is downloaded: the vendor's base address and its path.
std::string InstallerAddress();
