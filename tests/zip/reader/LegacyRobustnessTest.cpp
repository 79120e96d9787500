// LegacyRobustnessTest.cpp -- truncated, bit-flipped and oversized-size legacy streams end cleanly and
// never produce more than the declared size (run it under the sanitizer build too).
#include "support/TestSupport.h"
#include "zip/reader/LegacyTestArchive.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>

#include <set>

using namespace testing_support;
using namespace legacy_test;

namespace {

// Decodes `data` as the entry's stream with the given sizes; answers the bytes produced. Only the size
// guard may stop it with an exception; anything else fails the test.
uint64_t DecodeDamaged(TExtractRun& run, const TArchiveEntry& e, const std::string& data, uint64_t declaredSize)
{
    TArchiveEntry damaged = e;
    damaged.CompressedSize = data.size();
    damaged.UncompressedSize = declaredSize;
    TStringSource source(data);
    TNullSink sink;
    run.StartEntry(EntryOf(damaged), source, sink);
    try {
        ExpandLegacy(run);
    } catch (const EBiggerThanUncompressed&) {
    }
    EXPECT_LE(run.Written(), declaredSize);
    return run.Written();
}

// Every position for short streams; the first 400 bytes (trees, follower sets, first codes) and an even
// spread for the others, about `budget` positions in all.
std::set<size_t> Positions(size_t size, size_t budget)
{
    std::set<size_t> at;
    if (size <= budget) {
        for (size_t i = 0; i < size; ++i) {
            at.insert(i);
        }
        return at;
    }
    for (size_t i = 0; i < std::min<size_t>(size, budget / 3); ++i) {
        at.insert(i);
    }
    const size_t step = std::max<size_t>(1, size / (budget - budget / 3));
    for (size_t i = 0; i < size; i += step) {
        at.insert(i);
    }
    at.insert(size - 1);
    return at;
}

const char* const DamageArchives[] = {
    "shrink-small.zip",
    "shrink-badcode.zip",
    "example-s.zip",
    "SHRUNK.ZIP",
    "pkzip110-shrink.zip",
    "reduce-f1.zip",
    "reduce-f2.zip",
    "reduce-f3.zip",
    "reduce-f4.zip",
    "example-r.zip",
    "reduce-before-start.zip",
    "pkzip-reduce-f3.zip",
    "implode-4k-nolit.zip",
    "implode-8k-lit-b.zip",
    "implode-4k-lit.zip",
    "example-i.zip",
    "imploding-4Kdict-2trees-h.zip",
    "pkzip110-implode.zip",
    "empty-entries.zip",
    "all-methods.zip",
    "implode-badtree2.zip",
};

class LegacyRobustnessTest : public testing::TestWithParam<const char*>
{
};

TEST_P(LegacyRobustnessTest, TruncatedAndFlippedStreamsEndCleanly)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const std::vector<TArchiveEntry> entries = ReadArchive(ReadFile(FixturePath(std::string("legacy/") + GetParam())));
    TExtractRun run;
    for (const TArchiveEntry& e : entries) {
        if (e.Method < 1 || e.Method > 6) {
            continue;
        }
        SCOPED_TRACE(e.Name);
        // Fewer positions for entries that take long to decode, so that the whole suite stays quick.
        const size_t budget = std::clamp<size_t>(3000000 / (e.UncompressedSize + 1), 24, 1500);
        for (size_t cut : Positions(e.Data.size(), budget)) {
            DecodeDamaged(run, e, e.Data.substr(0, cut), e.UncompressedSize);
        }
        for (size_t at : Positions(e.Data.size(), budget / 2)) {
            std::string flipped = e.Data;
            flipped[at] = static_cast<char>(flipped[at] ^ (at % 2 ? 0xFF : 0x10));
            DecodeDamaged(run, e, flipped, e.UncompressedSize);
        }
        // And the intact stream decodes afterwards: nothing of the damaged runs lingers.
        TStringSource source(e.Data);
        TMemorySink sink;
        run.StartEntry(EntryOf(e), source, sink);
        try {
            ExpandLegacy(run);
        } catch (const EBiggerThanUncompressed&) {
        }
        if (std::string(GetParam()) != "shrink-badcode.zip" && std::string(GetParam()) != "implode-badtree2.zip") {
            EXPECT_EQ(run.Crc(), e.Crc);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyRobustnessTest, testing::ValuesIn(DamageArchives),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

struct TOverrunCase
{
    const char* File;
    const char* Entry;
};

void PrintTo(const TOverrunCase& c, std::ostream* os) { *os << c.File << "/" << c.Entry; }

// clang-format off
const TOverrunCase OverrunCases[] = {
    {"reduce-f4.zip", "RUNS.BIN"},
    {"reduce-f1.zip", "TEXT.TXT"},
    {"implode-4k-nolit.zip", "RUNS.BIN"},
    {"implode-8k-lit.zip", "HAMLET.TXT"},
    {"shrink-hamlet.zip", "HAMLET.TXT"},
};
// clang-format on

class LegacyOverrunTest : public testing::TestWithParam<TOverrunCase>
{
};

// A stream cut short under a declared size of a terabyte: the decoder must notice that only phantom input
// is left and stop, instead of producing the terabyte.
TEST_P(LegacyOverrunTest, StopsSoonAfterTheDataEnds)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const std::vector<TArchiveEntry> entries =
        ReadArchive(ReadFile(FixturePath(std::string("legacy/") + GetParam().File)));
    for (const TArchiveEntry& e : entries) {
        if (e.Name != GetParam().Entry) {
            continue;
        }
        TExtractRun run;
        const std::string half = e.Data.substr(0, e.Data.size() / 2);
        const uint64_t produced = DecodeDamaged(run, e, half, uint64_t{1} << 40);
        EXPECT_LT(produced, e.UncompressedSize);
        return;
    }
    FAIL() << "entry not found";
}

// The compressed size promises more bytes than the archive holds: the byte reader's premature end
// leaves the decoder as EFatalUnzipError.
TEST_P(LegacyOverrunTest, ArchiveEndingEarlyRaisesPrematureEnd)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const std::vector<TArchiveEntry> entries =
        ReadArchive(ReadFile(FixturePath(std::string("legacy/") + GetParam().File)));
    for (const TArchiveEntry& e : entries) {
        if (e.Name != GetParam().Entry) {
            continue;
        }
        TExtractRun run;
        const std::string part = e.Data.substr(0, e.Data.size() - 1);
        TStringSource source(part);
        TNullSink sink;
        run.StartEntry(EntryOf(e), source, sink);
        try {
            ExpandLegacy(run);
            FAIL() << "no exception";
        } catch (const EFatalUnzipError& error) {
            EXPECT_STREQ(error.what(), "Premature end of file reached");
        }
        return;
    }
    FAIL() << "entry not found";
}

INSTANTIATE_TEST_SUITE_P(Entries, LegacyOverrunTest, testing::ValuesIn(OverrunCases),
                         [](const testing::TestParamInfo<TOverrunCase>& info) {
                             std::string name;
                             for (const char* c = info.param.File; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
