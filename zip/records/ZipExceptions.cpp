// ZipExceptions.cpp -- the text table of the ZIP engine and its exception constructors.
#include "zip/records/ZipExceptions.h"

#include <array>
#include <utility>

namespace {

// Turns text numbers into the messages carried by the engine's exceptions. ZipText looks a number
// up in one constant table, and ZipTextFormat builds on it to insert an index. The constructors
// pass the finished message to the platform base class and keep the number, with any system or
// zlib code, as separate fields.
struct TTextRow
{
    int id;
    const char* text;
};

constexpr std::array<TTextRow, 20> TextTable = {{
    {ztUserCanceledSetDestDir, "User canceled Set Desination Directory"},
    {ztIndexOutOfRange, "Index %d is out of range"},
    {ztUserAborted, "User Aborted Operation"},
    {ztIncompleteZip, "Incomplete Zip File"},
    {ztNotAValidZip, "Not a valid zip file!"},
    {ztUserCanceledZipName, "User canceled setting zip file name."},
    {ztPrematureEnd, "Premature end of file reached"},
    {ztReplaceExistingFile, "Replace existing file "},
    {ztFileExistsAlert, "File Exists Alert"},
    {ztUnknownCompressionMethod, "Unknown Compression Method"},
    {ztZipError, "Zip Error"},
    {ztLargerThanUncompressed, "File is larger than uncompressed size!"},
    {ztCantWriteUCF, "Cant write uncompressed file"},
    // the warning shown when a file's size changed while it was packed
    {ztFileSizeChanged, "File size changed while it was being read"},
    {ztNotEnoughRoom, "Not enough room to write archive"},
    {ztZLibError, "error"},
    {ztUserCanceledZip, "User canceled Zip operation"},
    {ztListIndexOutOfBounds, "List index out of bounds (%d)"},
    {ztDuplicateObject, "Duplicate Object index"},
    {ztCannotPutSorted, "Cannot <Put> an Object in a sorted list!"},
}};

} // namespace

std::string ZipText(int textId)
{
    for (const TTextRow& row : TextTable) {
        if (row.id == textId) {
            return row.text;
        }
    }
    return std::string();
}

std::string ZipTextFormat(int textId, int64_t value)
{
    std::string text = ZipText(textId);
    // Only the first "%d" is replaced; a text without one comes back unchanged. For example, 1101
    // with value 7 gives "List index out of bounds (7)".
    const size_t at = text.find("%d");
    if (at != std::string::npos) {
        text.replace(at, 2, std::to_string(value));
    }
    return text;
}

EZipException::EZipException(int textId, int systemError)
    : platform::Exception(ZipText(textId)), FTextId(textId), FSystemError(systemError)
{
}

// The message is used as given; textId is stored without a table lookup.
EZipException::EZipException(int textId, const std::string& message, int systemError)
    : platform::Exception(message), FTextId(textId), FSystemError(systemError)
{
}

EZLibError::EZLibError(int zlibCode, int textId)
    : platform::Exception(ZipText(textId)), FZLibCode(zlibCode), FTextId(textId)
{
}

// No substitution happens here, so a text holding "%d" would show it literally.
EListError::EListError(int textId) : platform::Exception(ZipText(textId)), FTextId(textId) {}

EListError::EListError(int textId, int64_t index) : platform::Exception(ZipTextFormat(textId, index)), FTextId(textId)
{
}
