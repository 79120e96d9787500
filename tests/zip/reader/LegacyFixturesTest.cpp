// LegacyFixturesTest.cpp -- the legacy fixture archives decode to the content and verdicts their manifest gives.
#include "support/TestSupport.h"
#include "zip/reader/LegacyTestArchive.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace testing_support;
using namespace legacy_test;

namespace {

// Decodes every legacy entry of the fixture archives and compares the result with a manifest. The
// manifest is read while the tests are registered and its rows are grouped by archive, giving one
// test case per file. Within a case, rows and archive entries are paired by position, so the
// manifest must list an archive's entries in central directory order, including those that are not
// decoded. The verdict in each row then selects which checks apply.
struct TManifestRow
{
    std::string Entry;
    uint32_t Crc = 0;
    std::string Sha256;
    std::string Expected; // ok, crc or fail
};

struct TFixtureArchive
{
    std::string File;
    std::vector<TManifestRow> Rows;
};

void PrintTo(const TFixtureArchive& a, std::ostream* os) { *os << a.File; }

std::vector<TFixtureArchive> LegacyArchives()
{
    if (!HaveFixtures()) {
        return {{MissingFixturesCase, {}}};
    }
    std::vector<TFixtureArchive> archives;
    std::map<std::string, size_t> index;
    const auto rows = ReadTsv(FixturePath("legacy/MANIFEST.tsv"));
    for (size_t i = 1; i < rows.size(); ++i) { // row 0 is the header
        const auto& r = rows[i];
        if (r.size() < 9) {
            continue;
        }
        if (!index.count(r[0])) {
            index[r[0]] = archives.size();
            archives.push_back({r[0], {}});
        }
        archives[index[r[0]]].Rows.push_back({r[1], static_cast<uint32_t>(std::stoul(r[6], nullptr, 16)), r[7], r[8]});
    }
    return archives;
}

class LegacyFixturesTest : public testing::TestWithParam<TFixtureArchive>
{
};

// One run decodes every entry of the archive, as an extraction does: the buffers are shared and each
// entry starts from a clean state whatever the previous method left in the window.
TEST_P(LegacyFixturesTest, DecodesAsTheManifestSays)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const TFixtureArchive& fixture = GetParam();
    const std::vector<TArchiveEntry> entries = ReadArchive(ReadFile(FixturePath("legacy/" + fixture.File)));
    // Must hold before the loop, which indexes Rows with the entry's position.
    ASSERT_EQ(entries.size(), fixture.Rows.size());
    TExtractRun run;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TArchiveEntry& e = entries[i];
        const TManifestRow& row = fixture.Rows[i];
        SCOPED_TRACE(e.Name);
        ASSERT_EQ(e.Name, row.Entry);
        if (e.Method < 1 || e.Method > 6) {
            continue; // stored and deflated neighbours belong to the extractor
        }
        TStringSource source(e.Data);
        TMemorySink sink;
        run.StartEntry(EntryOf(e), source, sink);
        bool tooLarge = false;
        try {
            ExpandLegacy(run);
        } catch (const EBiggerThanUncompressed&) {
            tooLarge = true;
        }
        // These three checks hold for damaged streams too: whatever was decoded stays within the
        // declared size, and count and CRC describe exactly the bytes the sink received.
        EXPECT_LE(sink.Data.size(), e.UncompressedSize);
        EXPECT_EQ(run.Written(), sink.Data.size());
        EXPECT_EQ(run.Crc(), Crc32Of(sink.Data));
        if (row.Expected == "ok") {
            EXPECT_FALSE(tooLarge);
            EXPECT_EQ(run.Crc(), row.Crc);
            EXPECT_EQ(Sha256Hex(sink.Data), row.Sha256);
        } else if (row.Expected == "crc") {
            // Here the decoded bytes are known and must match the hash, while the CRC recorded in
            // the manifest must differ from theirs.
            EXPECT_FALSE(tooLarge);
            EXPECT_NE(run.Crc(), row.Crc);
            EXPECT_EQ(Sha256Hex(sink.Data), row.Sha256);
        } else {
            EXPECT_TRUE(tooLarge || run.Crc() != row.Crc) << "a damaged stream passed its CRC check";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Manifest, LegacyFixturesTest, testing::ValuesIn(LegacyArchives()),
                         [](const testing::TestParamInfo<TFixtureArchive>& info) {
                             std::string name;
                             for (char c : info.param.File) {
                                 // GoogleTest accepts only letters, digits and underscores in case
                                 // names, so "reduce-f1.zip" becomes "reduce_f1_zip". Names must
                                 // stay unique after this replacement.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
