// InflateBackendsTest.cpp -- the ISA-L and the zlib inflate give the same verdict, exception, message, output
// and read pattern on every intact and damaged deflate stream of a table, and on bit-flipped streams.
#include "support/TestSupport.h"
#include "zip/extract/ModernDecoders.h"
#include "zip/reader/LegacyTestArchive.h"
#include "zip/reader/TUnZip.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>
#include <ostream>
#include <zlib.h>

using namespace testing_support;
using namespace legacy_test;

namespace {

#ifdef LARKOT_HAVE_ISAL

// Makes a raw deflate stream in one call. The stream does not record that a dictionary was used,
// so an inflater that is not given the dictionary meets distances that reach back before its first
// output byte. Level 0 gives stored blocks.
std::string RawDeflate(const std::string& data, const std::string& dictionary = "", int level = 6)
{
    // Zeroing the struct leaves the allocator fields null, which zlib requires before init when
    // its own allocator is to be used.
    z_stream z{};
    // Negative window bits leave out the zlib header and checksum, as in a ZIP entry. EXPECT is
    // used because ASSERT cannot return from a function that has a value to give back.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The dictionary has to go in after the init and before the first deflate call.
    if (!dictionary.empty()) {
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size()));
    }
    // The bound leaves room for the whole stream, so the single Z_FINISH call below can reach
    // Z_STREAM_END without a loop.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds repeatable text of exactly the given size. The numbers run 0, 919, 838 and so on, so
// lines are alike but not equal. A shorter text is a prefix of a longer one.
std::string Text(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        text += "linje " + std::to_string(i * 7919 % 1000) + " i en rapport om eleven\n";
    }
    text.resize(size);
    return text;
}

// The source: the archive's bytes from the entry's data on; it counts what the run asks for.
class TCountingSource : public TStringSource
{
public:
    using TStringSource::TStringSource;
    // Counts before forwarding, so a request that yields no bytes counts too.
    size_t Read(uint8_t* into, size_t count) override
    {
        ++Reads;
        return TStringSource::Read(into, count);
    }
    int Reads = 0;
};

// What one inflate run shows from outside. The defaulted comparison covers the read count and the
// output bytes as well as the verdict.
struct TOutcome
{
    std::string Raised; // exception type and text, or "" when the stream ended
    // Filled from EZLibError only; it stays 0 for the other exceptions and for a stream that
    // ended.
    int ZlibCode = 0;
    uint64_t Written = 0;
    uint32_t Crc = 0;
    int Reads = 0;
    std::string Output;
    bool operator==(const TOutcome&) const = default;
};

// Leaves out the CRC and the output bytes, so two outcomes that print alike can still be unequal.
std::ostream& operator<<(std::ostream& out, const TOutcome& o)
{
    return out << "{" << (o.Raised.empty() ? "ended" : o.Raised) << ", zlib " << o.ZlibCode << ", written " << o.Written
               << ", reads " << o.Reads << "}";
}

// Runs one backend over a new source, sink and run, so nothing carries over between two calls. The
// sizes are the entry's claims and need not fit the bytes.
TOutcome Inflate(void (*expand)(TExtractRun&), const std::string& archiveBytes, uint64_t compressedSize,
                 uint64_t uncompressedSize)
{
    TCountingSource source(archiveBytes);
    TMemorySink sink;
    TExtractRun run;
    TExtractEntry entry;
    entry.compression_method = 8;
    entry.compressed_size = compressedSize;
    entry.uncompressed_size = uncompressedSize;
    // Must precede expand, which receives nothing but the run.
    run.StartEntry(entry, source, sink);
    TOutcome o;
    // An exception of another type is not turned into an outcome; it leaves the function and fails
    // the test.
    try {
        expand(run);
    } catch (const EZLibError& e) {
        o.Raised = std::string("EZLibError: ") + e.what();
        o.ZlibCode = e.ZLibCode();
    } catch (const EBiggerThanUncompressed& e) {
        o.Raised = std::string("EBiggerThanUncompressed: ") + e.what();
    } catch (const EFatalUnzipError& e) {
        o.Raised = std::string("EFatalUnzipError: ") + e.what();
    }
    // Read after a failure too, so the backends must also agree on how much they wrote and read
    // before raising.
    o.Written = run.Written();
    o.Crc = run.Crc();
    o.Reads = source.Reads;
    o.Output = sink.Data;
    return o;
}

// One row of the table. `ends` does not promise the declared size: the row that declares n + 1
// bytes still ends without an exception.
struct TStreamCase
{
    const char* label;
    std::string bytes;         // what the archive holds from the entry's data on
    int64_t compressedDelta;   // the declared compressed size against bytes.size()
    uint64_t uncompressedSize; // declared
    bool ends;                 // the zlib verdict: the stream ends without an exception
};

std::ostream& operator<<(std::ostream& out, const TStreamCase& c) { return out << c.label; }

std::vector<TStreamCase> StreamCases()
{
    const std::string text = Text(300000);
    const std::string d = RawDeflate(text);
    const std::string stored = RawDeflate(RandomBytes(100000, 4), "", 0);
    const std::string dictionary = Text(20000);
    std::string badStoredLength = stored;
    badStoredLength[3] = static_cast<char>(badStoredLength[3] ^ 0x01); // NLEN no longer LEN's complement
    const size_t n = text.size();
    const std::string mixedText = Text(100000) + RandomBytes(60000, 8);
    const std::string mixed = RawDeflate(mixedText);
    const size_t mixedSize = mixedText.size();
    const std::string random = RandomBytes(70000, 17);
    return {
        {"intact", d, 0, n, true},
        {"intact, stored blocks", stored, 0, 100000, true},
        {"empty input", "", 0, n, false},
        {"cut by one byte", d.substr(0, d.size() - 1), 0, n, false},
        {"cut in half", d.substr(0, d.size() / 2), 0, n, false},
        {"cut at a chunk boundary", mixed.substr(0, 32768), 0, mixedSize, false},
        {"cut one byte after a chunk boundary", mixed.substr(0, 32769), 0, mixedSize, false},
        {"intact, ending a chunk later", mixed, 0, mixedSize, true},
        {"first byte only", d.substr(0, 1), 0, n, false},
        {"block type 3", std::string("\x07\x00\x00", 3), 0, n, false},
        {"block type 3, not the last block", "\x06", 0, n, false},
        {"distance too far back", RawDeflate(dictionary.substr(5000, 3000), dictionary), 0, 3000, false},
        {"stored block with a bad length", badStoredLength, 0, 100000, false},
        {"data after the end", d + RandomBytes(5000, 9), 0, n, true},
        {"data after the end, ending a chunk later", d + RandomBytes(40000, 9), 0, n, true},
        {"compressed size larger than the stream", d + RandomBytes(100, 9), 0, n, true},
        {"compressed size larger than the archive", d, 50000, n, false},
        {"compressed size smaller than the stream", d, -100, n, false},
        {"uncompressed size smaller than the stream", d, 0, n - 1, false},
        {"uncompressed size far smaller", d, 0, 1000, false},
        {"uncompressed size larger than the stream", d, 0, n + 1, true},
        {"random bytes", random, 0, 70000, false},
    };
}

class InflateBackends : public testing::TestWithParam<TStreamCase>
{
};

TEST_P(InflateBackends, IsalAnswersAsZlib)
{
    const TStreamCase& c = GetParam();
    // The sum is done signed because the delta can be negative: 1000 bytes with -100 declare 900.
    // A delta must not take the sum below zero.
    const uint64_t compressed = static_cast<uint64_t>(static_cast<int64_t>(c.bytes.size()) + c.compressedDelta);
    const TOutcome zlib = Inflate(ExpandDeflatedWithZlib, c.bytes, compressed, c.uncompressedSize);
    const TOutcome isal = Inflate(ExpandDeflatedWithIsal, c.bytes, compressed, c.uncompressedSize);
    // Holds zlib to the table first; comparing the backends alone would let both be wrong in the
    // same way.
    EXPECT_EQ(zlib.Raised.empty(), c.ends) << zlib;
    EXPECT_EQ(isal, zlib);
}

// Without a name generator the cases are numbered; the label appears as the printed parameter.
INSTANTIATE_TEST_SUITE_P(Streams, InflateBackends, testing::ValuesIn(StreamCases()));

// Single bits flipped all over a stream with fixed and dynamic blocks, in an archive: the extractor gives
// the verdict zlib alone gives (ISA-L takes some code sets that zlib refuses; zlib then decides).
TEST(InflateBackendsFlipped, TheExtractorGivesZlibsVerdictOnEveryFlippedStream)
{
    const std::string text = Text(60000);
    // Both streams come from prefixes of one text, which lets `plain` be cut from it by size
    // below.
    const std::string streams[] = {RawDeflate(text.substr(0, 300), "", 1), RawDeflate(text)};
    const size_t sizes[] = {300, text.size()};
    TTempDir dir;
    int differing = 0;
    for (int s = 0; s < 2; ++s) {
        const std::string& d = streams[s];
        const std::string plain = text.substr(0, sizes[s]);
        // A stream of up to 1000 bytes has each bit flipped, a longer one every 37th. As 37 is
        // odd, the steps reach all eight bit positions: 0, then bit 5 of byte 4, then bit 2 of
        // byte 9. Five mismatches stop the run, for both streams together.
        for (size_t bit = 0; bit < d.size() * 8 && differing<5; bit += d.size()> 1000 ? 37 : 1) {
            std::string damaged = d;
            damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
            const TOutcome zlib = Inflate(ExpandDeflatedWithZlib, damaged, damaged.size(), plain.size());
            // A run that raises EBiggerThanUncompressed has code 0 and a non-empty Raised, so it
            // counts as "fails", not "raises".
            const bool zlibRaises = zlib.ZlibCode != 0;
            // A flip can be harmless, for example in the padding after the last block, so "passes"
            // is a possible verdict.
            const bool zlibPasses = zlib.Raised.empty() && zlib.Crc == Crc32Of(plain) && zlib.Written == plain.size();

            // The CRC and uncompressed size describe the undamaged text, so a flipped stream that
            // still ends but decodes differently fails on its CRC.
            TArchiveEntry entry{"a.txt", 8, 0, Crc32Of(plain), damaged.size(), plain.size(), damaged};
            const std::string archive = dir / "flipped.zip";
            WriteFile(archive, WriteArchive({entry}));
            TUnZip zip;
            zip.SetZipName(archive);
            std::string verdict;
            try {
                // CheckArchive is not told which backend to use, so this tests the extractor's own
                // choice between them.
                verdict = zip.CheckArchive() ? "passes" : "fails";
            } catch (const EZCompressionError&) {
                verdict = "raises";
            }
            const std::string wanted = zlibRaises ? "raises" : zlibPasses ? "passes" : "fails";
            if (verdict != wanted) {
                ++differing;
                // Does not end the test, so several differing bits can be reported in one run.
                ADD_FAILURE() << "bit " << bit << " of a " << d.size() << "-byte stream: " << verdict << ", zlib "
                              << wanted;
            }
        }
    }
}

#else

// Makes a build without ISA-L report a skipped test instead of silently having none here.
TEST(InflateBackends, NeedIsal) { GTEST_SKIP() << "built without ISA-L"; }

#endif

} // namespace
