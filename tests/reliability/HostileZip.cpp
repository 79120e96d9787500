// HostileZip.cpp -- archives assembled byte by byte, with every header field open to a wrong value.
#include "reliability/HostileZip.h"

#include <stdexcept>
#include <zlib.h>

namespace reliability {

// Low byte first, and bits above 16 are dropped: 0x12345 gives the bytes 45 23. The braces build
// the string from two chars, so zero bytes are kept.
std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }

std::string RawDeflate(const std::string& data, int level)
{
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib header or checksum, which is the
    // form zip method 8 holds.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // The buffer covers the worst case, because the single Z_FINISH call below must write the
    // whole stream at once.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t Crc32(const std::string& data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

THostileEntry Entry(std::string name, std::string content, bool deflate)
{
    THostileEntry entry;
    entry.Name = std::move(name);
    entry.Content = std::move(content);
    entry.Deflate = deflate;
    return entry;
}

std::string THostileZip::Build() const
{
    struct TPlaced
    {
        std::string stored;
        uint16_t method;
        uint32_t crc;
        uint32_t offset;
    };
    std::vector<TPlaced> placed;
    std::string central;
    std::string locals;
    // With the directory first, the entries' offsets move by its size, which is known once built.
    for (int pass = 0; pass < 2; ++pass) {
        // Offsets count from the first byte of the result, Prefix included. With a 10-byte Prefix
        // and a 102-byte directory placed first, the first entry is at 10 in pass 0 and at 112 in
        // pass 1. The directory keeps its size between passes because offsets are fixed four-byte
        // fields.
        const size_t base = Prefix.size() + (CentralFirst ? central.size() : 0);
        locals.clear();
        placed.clear();
        for (const THostileEntry& e : Entries) {
            TPlaced p;
            p.stored = e.Deflate ? RawDeflate(e.Content) : e.Content;
            // Method changes only the label in the headers; Deflate alone decides how the bytes
            // are stored, so the two can be made to disagree.
            p.method = e.Method != 0xFFFF ? e.Method : (e.Deflate ? 8 : 0);
            p.crc = Crc32(e.Content);
            // Taken before the header is appended, so it points at the entry's own signature. An
            // entry without a local header gets the position where the next one would start,
            // unless COffset replaces it.
            p.offset = static_cast<uint32_t>(base + locals.size());
            if (e.LocalHeader) {
                const std::string name = e.LName.value_or(e.Name);
                const std::string extra = e.LExtra.value_or(e.Extra);
                // The length fields follow the name and extra really written, overrides included.
                // AfterData is left out of the compressed size.
                locals += "PK\x03\x04" + Le16(20) + Le16(e.LFlags.value_or(e.Flags)) +
                          Le16(e.LMethod.value_or(p.method)) + Le32(e.DosDateTime) + Le32(e.LCrc.value_or(p.crc)) +
                          Le32(e.LCompressed.value_or(static_cast<uint32_t>(p.stored.size()))) +
                          Le32(e.LUncompressed.value_or(static_cast<uint32_t>(e.Content.size()))) + Le16(name.size()) +
                          Le16(extra.size()) + name + extra + p.stored + e.AfterData;
            }
            placed.push_back(p);
        }
        central.clear();
        for (size_t i = 0; i < Entries.size(); ++i) {
            const THostileEntry& e = Entries[i];
            const TPlaced& p = placed[i];
            const std::string extra = e.CExtra.value_or(e.Extra);
            // The name here is Name even when LName is set, which is how a row makes the two
            // headers disagree.
            central += "PK\x01\x02" + Le16(e.VersionMadeBy) + Le16(20) + Le16(e.Flags) +
                       Le16(e.CMethod.value_or(p.method)) + Le32(e.DosDateTime) + Le32(e.CCrc.value_or(p.crc)) +
                       Le32(e.CCompressed.value_or(static_cast<uint32_t>(p.stored.size()))) +
                       Le32(e.CUncompressed.value_or(static_cast<uint32_t>(e.Content.size()))) + Le16(e.Name.size()) +
                       Le16(extra.size()) + Le16(0) + Le16(0) + Le16(0) + Le32(e.ExternalAttributes) +
                       Le32(e.COffset.value_or(p.offset)) + e.Name + extra;
        }
        // With the entries first, their offsets do not depend on the directory, so one pass is
        // enough.
        if (!CentralFirst) {
            break;
        }
    }
    const size_t centralOffset = Prefix.size() + (CentralFirst ? 0 : locals.size());
    // EndCount fills both the count for this disk and the total, so the two stay equal.
    const std::string end = "PK\x05\x06" + Le16(EndDisk.value_or(0)) + Le16(0) +
                            Le16(EndCount.value_or(static_cast<uint16_t>(Entries.size()))) +
                            Le16(EndCount.value_or(static_cast<uint16_t>(Entries.size()))) +
                            Le32(EndSize.value_or(static_cast<uint32_t>(central.size()))) +
                            Le32(EndOffset.value_or(static_cast<uint32_t>(centralOffset))) +
                            Le16(EndCommentLength.value_or(static_cast<uint16_t>(Comment.size()))) + Comment;
    // BeforeEnd and Suffix are not counted in any size or offset; a row that needs them reflected
    // must set the End fields itself.
    return Prefix + (CentralFirst ? central + locals : locals + central) + BeforeEnd + end + Suffix;
}

} // namespace reliability
