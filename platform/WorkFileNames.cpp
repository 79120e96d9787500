// WorkFileNames.cpp -- prefixes and tests of the work files' names.
#include "platform/WorkFileNames.h"

#include "platform/Text.h"

namespace platform {

namespace {

// Builds the prefixes of work file names and recognizes such names by prefix and suffix. These are
// tests on the text alone; no file is looked at.
constexpr std::string_view WorkFileMark = ".larkot";

} // namespace

std::string OperationWorkPrefix(std::string_view tag)
{
    std::string prefix(WorkFileMark);
    prefix += tag;
    return prefix + "-";
}

// FirstChars counts code points, so a multi-byte character is not split at the cut.
std::string ReplacementWorkPrefix(std::string_view targetName) { return "." + FirstChars(targetName, 50) + "."; }

bool IsWorkFileName(std::string_view name, std::string_view prefix)
{
    return name.starts_with(prefix) && name.ends_with(WorkFileSuffix);
}

bool IsHiddenWorkFileName(std::string_view name)
{
    // The size test demands more than the suffix, because ".part" alone both starts with a dot and
    // ends with the suffix.
    return name.size() > std::string_view(WorkFileSuffix).size() && name.starts_with('.') &&
           name.ends_with(WorkFileSuffix);
}

std::string ReservationTag(std::string_view reservationName)
{
    const std::string_view extension = ReservationExtension;
    // A name without the extension comes back whole.
    if (reservationName.ends_with(extension)) {
        reservationName.remove_suffix(extension.size());
    }
    return std::string(reservationName);
}

} // namespace platform
