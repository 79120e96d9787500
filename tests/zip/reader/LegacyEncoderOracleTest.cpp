// LegacyEncoderOracleTest.cpp -- streams from the test encoder that reach cases the fixtures miss, decoded by
// the legacy decoders and (Shrink, Implode) by Info-ZIP unzip as a second oracle.
#include "support/TestSupport.h"
#include "zip/reader/LegacyTestArchive.h"
#include "zip/reader/LegacyTestEncoder.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace legacy_test;

namespace {

// Word salad over a small vocabulary: repeats at every distance, so LZW tables fill and matches abound.
std::string Text(size_t size, uint64_t seed)
{
    static const char* words[] = {"the ",
                                  "skole ",
                                  "arkiv ",
                                  "Larkot ",
                                  "zip ",
                                  "implode ",
                                  "and ",
                                  "of ",
                                  "reduce ",
                                  "shrink\n",
                                  "\xC3\xA6\xC3\xB8\xC3\xA5 ",
                                  "1991 ",
                                  "PKZIP ",
                                  "data "};
    const std::string noise = RandomBytes(size, seed);
    std::string out;
    for (size_t i = 0; out.size() < size; ++i) {
        out += words[static_cast<uint8_t>(noise[i % noise.size()]) % (sizeof words / sizeof *words)];
    }
    out.resize(size);
    return out;
}

// Runs of the Reduce escape byte 144, long runs (matches far beyond Lmask + 2 and Implode's extra length
// byte), repeats of earlier blocks and random stretches.
std::string Runs(size_t size, uint64_t seed)
{
    const std::string noise = RandomBytes(size, seed);
    std::string out;
    for (size_t i = 0; out.size() < size; ++i) {
        const uint8_t pick = static_cast<uint8_t>(noise[i]);
        const size_t n = 1 + static_cast<uint8_t>(noise[(i * 7 + 3) % size]) * (pick % 4 == 0 ? 3 : 1);
        if (pick % 5 == 0) {
            out.append(n, static_cast<char>(144));
        } else if (pick % 5 == 1 && out.size() > 600) {
            out += out.substr(out.size() - 500, std::min<size_t>(n, 400));
        } else if (pick % 5 == 2) {
            out.append(n, static_cast<char>(pick));
        } else {
            out += noise.substr(i % (size / 2), std::min<size_t>(n, 40));
        }
    }
    out.resize(size);
    return out;
}

// Random blocks between blocks of runs: an Implode stream above 200000 bytes that still has many matches.
std::string Mixed(size_t size, uint64_t seed)
{
    std::string out = RandomBytes(size, seed);
    const std::string runs = Runs(size, seed + 1);
    for (size_t at = 0; at < size; at += 4096) {
        out.replace(at, std::min<size_t>(2048, size - at), runs, at, std::min<size_t>(2048, size - at));
    }
    return out;
}

// Begins with zeros, so the first token can be a match reaching before the start.
std::string ZeroStart(size_t size, uint64_t seed) { return std::string(700, '\0') + Text(size - 700, seed); }

enum TPeer : unsigned {
    pNone = 0,
    pUnzip = 1,
    p7zz = 2,
};

struct TEncoderCase
{
    const char* Name;
    uint16_t Method;
    uint16_t Flags;
    std::string (*Input)(size_t, uint64_t);
    size_t Size;
    unsigned ClearEvery; // Shrink: partial clear after this many new codes (0: when the table is full)
    bool MatchBeforeStart;
    unsigned Peers; // which peer programs must extract the same bytes
};

void PrintTo(const TEncoderCase& c, std::ostream* os) { *os << c.Name; }

// Reduce has no decoder on this machine: the encoder's input is the oracle. UnZip 6.0 refuses some Shrink
// streams with partial clears that 7-Zip and the fixtures' other decoders accept (the fixtures' VARIED.BIN is
// one); the rows it refuses ask 7-Zip alone.
const TEncoderCase EncoderCases[] = {
    {"ShrinkTextTableFull", 1, 0, Text, 150000, 0, false, p7zz},
    {"ShrinkPartialClearAt9Bits", 1, 0, Text, 20000, 150, false, p7zz},
    {"ShrinkPartialClearAt11Bits", 1, 0, Text, 60000, 1500, false, pUnzip | p7zz},
    {"ShrinkRuns", 1, 0, Runs, 80000, 700, false, pUnzip | p7zz},
    {"Reduce1Runs", 2, 0, Runs, 40000, 0, false, pNone},
    {"Reduce2Runs", 3, 0, Runs, 40000, 0, false, pNone},
    {"Reduce3Runs", 4, 0, Runs, 40000, 0, false, pNone},
    {"Reduce4Runs", 5, 0, Runs, 40000, 0, false, pNone},
    {"Reduce1MatchAtStart", 2, 0, ZeroStart, 5000, 0, true, pNone},
    {"Reduce4MatchAtStart", 5, 0, ZeroStart, 5000, 0, true, pNone},
    {"Implode4kTwoTrees", 6, 0x0000, Runs, 60000, 0, false, pUnzip | p7zz},
    {"Implode8kTwoTrees", 6, 0x0002, Runs, 60000, 0, false, pUnzip | p7zz},
    {"Implode4kThreeTrees", 6, 0x0004, Text, 60000, 0, false, pUnzip | p7zz},
    {"Implode8kThreeTrees", 6, 0x0006, Text, 60000, 0, false, pUnzip | p7zz},
    {"Implode4kMatchAtStart", 6, 0x0000, ZeroStart, 5000, 0, true, pUnzip | p7zz},
    {"Implode8kLitMatchAtStart", 6, 0x0006, ZeroStart, 5000, 0, true, pUnzip | p7zz},
    {"ImplodeLargeDistanceTable", 6, 0x0006, Mixed, 400000, 0, false, pUnzip | p7zz}, // compressed size above 200000
};

class LegacyEncoderOracleTest : public testing::TestWithParam<TEncoderCase>
{
};

TEST_P(LegacyEncoderOracleTest, DecodesToTheInputLikeUnzip)
{
    const TEncoderCase& c = GetParam();
    const std::string input = c.Input(c.Size, c.Size + c.Method);
    TArchiveEntry entry;
    entry.Name = std::string(c.Name) + ".BIN";
    entry.Method = c.Method;
    entry.Flags = c.Flags;
    if (c.Method == 1) {
        entry.Data = Shrink(input, {c.ClearEvery});
    } else if (c.Method <= 5) {
        entry.Data = Reduce(input, c.Method - 1u, {c.MatchBeforeStart});
    } else {
        entry.Data = Implode(input, c.Flags, {c.MatchBeforeStart});
    }
    entry.CompressedSize = entry.Data.size();
    entry.UncompressedSize = input.size();
    entry.Crc = Crc32Of(input);
    if (std::string(c.Name) == "ImplodeLargeDistanceTable") {
        ASSERT_GT(entry.CompressedSize, 200000u);
    }

    TExtractRun run;
    TStringSource source(entry.Data);
    TMemorySink sink;
    run.StartEntry(EntryOf(entry), source, sink);
    ASSERT_TRUE(ExpandLegacy(run));
    EXPECT_EQ(run.Crc(), entry.Crc);
    EXPECT_TRUE(sink.Data == input) << "decoded " << sink.Data.size() << " of " << input.size() << " bytes";

    TTempDir dir;
    const std::string archive = dir.Write("case.zip", WriteArchive({entry}));
    if (c.Peers & pUnzip) {
        const TCommandResult unzip = testing_support::Run({"unzip", "-p", archive, entry.Name});
        EXPECT_EQ(unzip.ExitCode, 0) << unzip.Error;
        EXPECT_TRUE(unzip.Output == input) << "unzip gave " << unzip.Output.size() << " bytes";
    }
    if (c.Peers & p7zz) {
        const TCommandResult sevenZip = testing_support::Run({"7zz", "e", "-so", archive, entry.Name});
        EXPECT_EQ(sevenZip.ExitCode, 0) << sevenZip.Error;
        EXPECT_TRUE(sevenZip.Output == input) << "7zz gave " << sevenZip.Output.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyEncoderOracleTest, testing::ValuesIn(EncoderCases),
                         [](const testing::TestParamInfo<TEncoderCase>& info) { return std::string(info.param.Name); });

} // namespace
