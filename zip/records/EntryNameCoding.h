// EntryNameCoding.h -- how entry names are stored: the OEM code page when it keeps the name, else
// UTF-8 with general-purpose bit 11; and how stored names are read back and split.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TOEMConvert {
    oemNever = 0,    // every name is stored in UTF-8
    oemFlexible = 1, // the OEM code page when the name survives it, else UTF-8
};

struct TEncodedName
{
    std::string Bytes; // what goes into the header
    bool Utf8 = false; // the header must carry bit 11 and host 11
};

// `text` is the full name with '/' between folders (a '\' is turned into '/' too).
TEncodedName EncodeEntryName(std::string_view text, TOEMConvert mode);

// The text of a stored name, with '/' between folders ('\' of DOS tools included). Without bit 11
// the name is in the OEM code page, except from a Unix-like host (3, 16, 19 in the high byte of
// versionMadeBy) when its bytes are valid UTF-8. Bytes that are not valid UTF-8 decode with one
// U+FFFD per bad sequence.
std::string DecodeEntryName(std::string_view stored, uint16_t generalPurposeBitFlag, uint16_t versionMadeBy,
                            TOEMConvert mode);

// `filename` is the text after the last '/', `directory` everything up to and including it.
void SplitEntryName(std::string_view name, std::string& directory, std::string& filename);
