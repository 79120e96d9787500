// CompressionMethods.h -- every compression method the engine knows: its number, the short name of
// the directory listing, the name in messages and the decoder, when there is one.
#pragma once

#include <cstdint>
#include <string>

class TExtractRun;
class TExtractSource;

// Decodes one entry whose data starts at the source's position (the run has been started for it).
using TEntryDecoder = void (*)(TExtractRun& run, TExtractSource& source);

struct TCompressionMethod
{
    uint16_t Id;
    const char* ShortName;   // the listing's name ("DEF"); none: the number stands there
    const char* MessageName; // named in the package's "cannot read" message; none: the entry reads as damage
    TEntryDecoder Decoder;   // none: the entry is left out as unsupported
};

// The method of that number, or nullptr for a number the engine has never heard of.
const TCompressionMethod* FindCompressionMethod(int id);

// The listing's name of a method: its short name, or its number.
std::string CompressionMethodShortName(int id);
// The name a reader knows the method by: its message name ("BZip2"), else its listing name ("DEF",
// "10").
std::string CompressionMethodName(int id);
