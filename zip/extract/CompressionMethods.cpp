// CompressionMethods.cpp -- the table of compression methods.
#include "zip/extract/CompressionMethods.h"

#include "zip/extract/LegacyDecoders.h"
#include "zip/extract/LibraryDecoders.h"
#include "zip/extract/ModernDecoders.h"
#include "zip/extract/TExtractRun.h"

#include <iterator>

namespace {

// Wraps decoders that need only the run in the two-argument form that the table of methods stores,
// and answers lookups by method number from that table. Both name functions go through the same
// lookup, and the longer name falls back on the short one, so a number without a row still gets a
// text.
void DecodeShrunk(TExtractRun& run, TExtractSource&) { ExpandShrunk(run); }
// Serves methods 2 to 5 alike, so the expander gets no level from here and has only the run to
// tell them apart.
void DecodeReduced(TExtractRun& run, TExtractSource&) { ExpandReduced(run); }
void DecodeImploded(TExtractRun& run, TExtractSource&) { ExpandImploded(run); }
void DecodeDeflated(TExtractRun& run, TExtractSource&) { ExpandDeflated(run); }
void DecodeBzip2(TExtractRun& run, TExtractSource&) { ExpandBzip2(run); }
void DecodeLzma(TExtractRun& run, TExtractSource&) { ExpandLzma(run); }
void DecodeZstandard(TExtractRun& run, TExtractSource&) { ExpandZstandard(run); }
void DecodeXz(TExtractRun& run, TExtractSource&) { ExpandXz(run); }
void DecodeDeflate64(TExtractRun& run, TExtractSource&) { ExpandDeflate64(run); }

// Methods 7 (Tokenize) and 98 (PPMd) have no decoder here. The methods that other
// writers use today are named in messages; an entry of any other number reads as damage.
// clang-format off
constexpr TCompressionMethod Methods[] = {
    {0, "STOR", nullptr, ExpandStored},
    {1, "SHR", nullptr, DecodeShrunk},
    {2, "RED1", nullptr, DecodeReduced},
    {3, "RED2", nullptr, DecodeReduced},
    {4, "RED3", nullptr, DecodeReduced},
    {5, "RED4", nullptr, DecodeReduced},
    {6, "IMP", nullptr, DecodeImploded},
    {7, "TOK", nullptr, nullptr},
    {8, "DEF", nullptr, DecodeDeflated},
    {9, nullptr, "Deflate64", DecodeDeflate64},
    {12, nullptr, "BZip2", DecodeBzip2},
    {14, nullptr, "LZMA", DecodeLzma},
    {93, nullptr, "Zstandard", DecodeZstandard},
    {95, nullptr, "XZ", DecodeXz},
    {98, nullptr, "PPMd", nullptr},
};
// clang-format on

} // namespace

// The result points into the constant table and is not to be freed. Null means no row; a row can
// still lack a decoder (7 and 98), so test that too before calling it.
const TCompressionMethod* FindCompressionMethod(int id)
{
    for (const TCompressionMethod& method : Methods) {
        if (method.Id == id) {
            return &method;
        }
    }
    return nullptr;
}

std::string CompressionMethodShortName(int id)
{
    const TCompressionMethod* method = FindCompressionMethod(id);
    // A null ShortName must not reach std::string: 8 gives "DEF", while 9 (a row without one) and
    // 50 (no row) give their digits.
    return method && method->ShortName ? method->ShortName : std::to_string(id);
}

std::string CompressionMethodName(int id)
{
    const TCompressionMethod* method = FindCompressionMethod(id);
    // Method 12 gives "BZip2" here; 8 has no MessageName and comes out as "DEF".
    if (method && method->MessageName) {
        return method->MessageName;
    }
    return CompressionMethodShortName(id);
}
