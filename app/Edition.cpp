// Edition.cpp -- the edition-year test and the way to a new edition.
#include "app/Edition.h"

#include "app/AppTexts.h"
#include "package/PackageTexts.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "platform/UserInterface.h"

#include <stdexcept>
#include <utility>

namespace {

// The notice date is "01.08.20" followed by the last two characters of the school year, read as
// dd.mm.yyyy; the century is part of the text, so only those two digits vary.
platform::TClockTime NoticeDate(std::string_view schoolYear)
{
    const std::string yy = platform::LastChars(std::string(schoolYear), 2);
    if (yy.size() != 2 || yy[0] < '0' || yy[0] > '9' || yy[1] < '0' || yy[1] > '9') {
        throw std::invalid_argument("'01.08.20" + yy + "' is not a valid date");
    }
    const int year = 2000 + (yy[0] - '0') * 10 + (yy[1] - '0');
    return platform::LocalTime(year, 8, 1);
}

std::string& DownloadPageOverride()
{
    static std::string page = LARKOT_DOWNLOAD_URL;
    return page;
}

} // namespace

bool EditionNoticeDue(std::string_view schoolYear) { return platform::Now() > NoticeDate(schoolYear); }

bool EditionNoticeDue() { return EditionNoticeDue(SchoolYear); }

std::string DownloadPage() { return DownloadPageOverride(); }

bool OpenDownloadPage()
{
    const std::string page = DownloadPage();
    if (page.empty()) {
        platform::UserInterface().MessageBox(app_texts::UpdatesThroughTheSystem, package_texts::AppTitle,
                                             platform::MB_OK | platform::MB_ICONINFORMATION);
        return false;
    }
    if (!platform::UserInterface().OpenDocument(page)) {
        platform::UserInterface().MessageBox(std::string(app_texts::DownloadPageNotOpened) + page + ".",
                                             package_texts::AppTitle, platform::MB_OK | platform::MB_ICONWARNING);
        return false;
    }
    return true;
}

TScopedDownloadPage::TScopedDownloadPage(std::string page) : FPrevious(DownloadPageOverride())
{
    DownloadPageOverride() = std::move(page);
}

TScopedDownloadPage::~TScopedDownloadPage() { DownloadPageOverride() = FPrevious; }
