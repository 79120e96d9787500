// FileLists.cpp -- the counted lists of files in the operations' messages.
#include "package/FileLists.h"

#include "package/PackageTexts.h"
#include "platform/Files.h"
#include "platform/ShownText.h"

#include <cerrno>

namespace {

// How many items a message names before it counts the rest.
constexpr size_t ShownItems = 10;

// Four reasons have a fixed text; Unreadable leaves the switch and is worded from the saved errno
// below.
std::string MissText(const TMissedFile& missed)
{
    switch (missed.Reason) {
    case TMissReason::Missing:
        return package_texts::MissMissing;
    case TMissReason::NotAFile:
        return package_texts::MissNotAFile;
    case TMissReason::Changed:
        return package_texts::MissChanged;
    case TMissReason::SteerableLink:
        return package_texts::MissSteerableLink;
    case TMissReason::Unreadable:
        break;
    }
    // Both codes mean refused access and share one text; any other errno has its system text
    // appended, so the user sees the actual cause.
    if (missed.Error == EACCES || missed.Error == EPERM) {
        return package_texts::MissNoReadAccess;
    }
    return package_texts::MissUnreadable + platform::ErrnoText(missed.Error);
}

} // namespace

std::string CountedFilesText(const std::vector<std::string>& items, const char* one, const char* many)
{
    if (items.empty()) {
        return {};
    }
    // The number counts every item, not just those named. Nothing is put between it and `one` or
    // `many`, so these must bring their own leading space.
    std::string text = std::to_string(items.size()) + (items.size() == 1 ? one : many);
    for (size_t i = 0; i < items.size() && i < ShownItems; ++i) {
        text += (i ? ", " : "") + items[i];
    }
    // Exactly ten items get no tail. With 12, the loop names indexes 0 to 9 and the tail counts 12
    // - 10 = 2.
    if (items.size() > ShownItems) {
        text += package_texts::AndMore + std::to_string(items.size() - ShownItems) + package_texts::More;
    }
    return text + ".";
}

std::vector<std::string> RenamedItems(const std::vector<TRenamedFile>& renamed)
{
    std::vector<std::string> items;
    items.reserve(renamed.size());
    for (const TRenamedFile& file : renamed) {
        // Both names go through ShownName here, because CountedFilesText joins its items
        // unchanged.
        items.push_back(platform::ShownName(file.Source) + package_texts::RenamedTo + platform::ShownName(file.Name));
    }
    return items;
}

std::vector<std::string> MissedItems(const std::vector<TMissedFile>& missed)
{
    std::vector<std::string> items;
    items.reserve(missed.size());
    for (const TMissedFile& file : missed) {
        // Only the file name goes through ShownName; the reason is added as MissText words it.
        items.push_back(platform::ShownName(file.Source) + " (" + MissText(file) + ")");
    }
    return items;
}
