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
// system: UNIX (3), BeOS (16) and OS X (19). Their tools write UTF-8 names without bit 11, and a
// '\' in their names is a character like any other.
bool UnixLikeHost(uint16_t versionMadeBy)
{
    const unsigned host = versionMadeBy >> 8;
    return host == 3 || host == 16 || host == 19;
}

// The host that Windows tools (this program's earlier writer among them) give a UTF-8 name.
bool Utf8Host(uint16_t versionMadeBy) { return (versionMadeBy >> 8) == (HostUtf8 >> 8); }

// A '\' of a name from a DOS or Windows host is a folder separator, except the second byte of a
// two-byte character (Shift-JIS, GBK, Big5 put 0x5C there after a byte of 0x81 or more): kept
// as a character where taking it for a separator would leave nothing, or only a hidden name,
// after it.
std::string DosSeparators(std::string_view stored, const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // `text` decodes `stored` byte by byte (CP850) or is its bytes: the i-th '\' of one is the
    // i-th 0x5C of the other.
    size_t at = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        at = stored.find('\\', at);
        const bool afterHighByte =
            at != std::string_view::npos && at > 0 && static_cast<unsigned char>(stored[at - 1]) >= 0x81;
        if (at != std::string_view::npos) {
            ++at;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const bool nothingAfter = next == '\0' || next == '.' || next == '/' || next == '\\';
        out += afterHighByte && nothingAfter ? '\\' : '/';
    }
    return out;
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
    // A host that writes UTF-8 (NTFS) or a Unix one is taken at its word only where the bytes are
    // UTF-8; other bytes from it are legacy names like any other.
    const bool utf8 = (generalPurposeBitFlag & GpbfUtf8Name) != 0 || mode != oemFlexible ||
                      ((Utf8Host(versionMadeBy) || UnixLikeHost(versionMadeBy)) && platform::IsValidUtf8(stored));
    // A legacy name is CP850, which has a character for every byte: names whose bytes differ
    // never read the same.
    const std::string text =
        utf8 ? platform::SanitizeUtf8(stored) : platform::CodePageToUtf8(stored, platform::TCodePage::Oem);
    if (UnixLikeHost(versionMadeBy)) {
        return text;
    }
    return utf8 ? WithForwardSlashes(text) : DosSeparators(stored, text);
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
