// Edition.cpp -- the edition-year test and the installer address.
#include "app/Edition.h"

#include "platform/Clock.h"
#include "platform/Text.h"

#include <stdexcept>

namespace {

// The notice date is "01.08.20" followed by the last two characters of SchoolYear, read as
// dd.mm.yyyy; the century is part of the text, so only those two digits vary.
platform::TClockTime NoticeDate()
{
    const std::string yy = platform::LastChars(SchoolYear, 2);
    if (yy.size() != 2 || yy[0] < '0' || yy[0] > '9' || yy[1] < '0' || yy[1] > '9') {
        throw std::invalid_argument("'01.08.20" + yy + "' is not a valid date");
    }
    const int year = 2000 + (yy[0] - '0') * 10 + (yy[1] - '0');
    return platform::LocalTime(year, 8, 1);
}

} // namespace

bool EditionNoticeDue() { return platform::Now() > NoticeDate(); }

std::string InstallerAddress() { return std::string(LARKOT_VENDOR_BASE_URL) + "/omka/data/omka/vf/zlinst.exe"; }
