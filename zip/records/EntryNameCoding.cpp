// EntryNameCoding.cpp -- entry names between their text and their stored bytes.
#include "zip/records/EntryNameCoding.h"

#include "platform/PathParts.h"
#include "platform/Text.h"
#include "zip/records/ZipRecords.h"

namespace {

std::string WithForwardSlashes(std::string_view text)
{
    std::string out(text);
    platform::ToForwardSlashes(out);
    return out;
}

// The OEM bytes of a name when the name survives both code pages, the way Windows tests it: to
// the ANSI page and back, then from ANSI to OEM and back, each compared ignoring ASCII case.
bool TryOemBytes(const std::string& text, std::string& oem)
{
    using platform::TCodePage;
    std::string ansi;
    if (!platform::Utf8ToCodePage(text, TCodePage::Ansi, ansi)) {
        return false;
    }
    const std::string viaAnsi = platform::CodePageToUtf8(ansi, TCodePage::Ansi);
    if (!platform::SameTextAscii(viaAnsi, text)) {
        return false;
    }
    if (!platform::Utf8ToCodePage(viaAnsi, TCodePage::Oem, oem)) {
        return false;
    }
    std::string backToAnsi;
    if (!platform::Utf8ToCodePage(platform::CodePageToUtf8(oem, TCodePage::Oem), TCodePage::Ansi, backToAnsi)) {
        return false;
    }
    return platform::SameTextAscii(backToAnsi, ansi);
}

// Hosts whose file systems keep names as the bytes the user's locale gives, UTF-8 on every current
// system: UNIX (3), BeOS (16) and OS X (19). Their tools write UTF-8 names without bit 11.
bool UnixLikeHost(uint16_t versionMadeBy)
{
    const unsigned host = versionMadeBy >> 8;
    return host == 3 || host == 16 || host == 19;
}

} // namespace

TEncodedName EncodeEntryName(std::string_view text, TOEMConvert mode)
{
    TEncodedName result;
    const std::string name = WithForwardSlashes(text);
    if (mode == oemFlexible && TryOemBytes(name, result.Bytes)) {
        result.Utf8 = false;
        return result;
    }
    result.Bytes = name;
    result.Utf8 = true;
    return result;
}

std::string DecodeEntryName(std::string_view stored, uint16_t generalPurposeBitFlag, uint16_t versionMadeBy,
                            TOEMConvert mode)
{
    using platform::TCodePage;
    std::string text;
    bool decoded = false;
    const bool oemName = (generalPurposeBitFlag & GpbfUtf8Name) == 0 && mode == oemFlexible &&
                         (versionMadeBy & HostUtf8) != HostUtf8 &&
                         !(UnixLikeHost(versionMadeBy) && platform::IsValidUtf8(stored));
    if (oemName) {
        // OEM to ANSI and back to OEM must give the stored bytes again
        const std::string viaOem = platform::CodePageToUtf8(stored, TCodePage::Oem);
        std::string ansi;
        if (platform::Utf8ToCodePage(viaOem, TCodePage::Ansi, ansi)) {
            std::string backToOem;
            if (platform::Utf8ToCodePage(platform::CodePageToUtf8(ansi, TCodePage::Ansi), TCodePage::Oem, backToOem) &&
                platform::SameTextAscii(backToOem, stored)) {
                text = platform::CodePageToUtf8(ansi, TCodePage::Ansi);
                decoded = true;
            }
        }
    }
    if (!decoded) {
        text = platform::SanitizeUtf8(stored);
    }
    return WithForwardSlashes(text);
}

void SplitEntryName(std::string_view name, std::string& directory, std::string& filename)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) {
        directory.clear();
        filename.assign(name);
        return;
    }
    directory.assign(name.substr(0, slash + 1));
    filename.assign(name.substr(slash + 1));
}
