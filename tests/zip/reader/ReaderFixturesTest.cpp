// ReaderFixturesTest.cpp -- every interop fixture reads as its manifest lists, tests with CheckArchive as its
// verdicts say, and extracts entry by entry to the content the manifest (and unzip) give.
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/extract/CompressionMethods.h"
#include "zip/reader/ReaderTestSupport.h"
#include "zip/reader/TUnZip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using namespace testing_support;

namespace {

struct TManifestRow
{
    std::string Entry;
    int Method = -1;
    uint16_t Flags = 0;
    uint64_t CompressedSize = 0;
    uint64_t UncompressedSize = 0;
    uint32_t Crc = 0;
    std::string Sha256;
    std::string Expected;
};

struct TFixtureArchive
{
    std::string File;
    std::vector<TManifestRow> Rows;
    bool FileRow() const { return Rows.size() == 1 && Rows[0].Method < 0; } // archive-error or empty
};

void PrintTo(const TFixtureArchive& a, std::ostream* os) { *os << a.File; }

int ParseMethod(const std::string& text)
{
    if (text == "-") {
        return -1;
    }
    const size_t open = text.find('('); // "99(8)": the method inside the WinZip AES block
    return open == std::string::npos ? std::stoi(text) : std::stoi(text.substr(open + 1));
}

std::vector<TFixtureArchive> InteropArchives()
{
    if (!HaveFixtures()) {
        return {{MissingFixturesCase, {}}};
    }
    std::vector<TFixtureArchive> archives;
    std::map<std::string, size_t> index;
    const auto rows = ReadTsv(FixturePath("interop/MANIFEST.tsv"));
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (r.size() < 9) {
            continue;
        }
        if (!index.count(r[0])) {
            index[r[0]] = archives.size();
            archives.push_back({r[0], {}});
        }
        TManifestRow row;
        row.Entry = r[1];
        row.Method = ParseMethod(r[2]);
        if (row.Method >= 0) {
            row.Flags = static_cast<uint16_t>(std::stoul(r[3], nullptr, 16));
            row.CompressedSize = std::stoull(r[4]);
            row.UncompressedSize = std::stoull(r[5]);
            row.Crc = static_cast<uint32_t>(std::stoul(r[6], nullptr, 16));
        }
        row.Sha256 = r[7];
        row.Expected = r[8];
        archives[index[r[0]]].Rows.push_back(row);
    }
    return archives;
}

// The manifest writes names without the UTF-8 flag in code page 437, and control characters and the
// backslash escaped; the reader decodes such names through CP850 and windows-1252. Names are compared
// where both rules give the same text.
bool NameComparable(const TManifestRow& row)
{
    if (row.Entry.find('\\') != std::string::npos) {
        return false;
    }
    if (row.Flags & 0x0800) {
        return true;
    }
    for (unsigned char c : row.Entry) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Archives whose end record does not describe their central directory: the test fails although
// each entry extracts. go-test-badbase.zip's end record gives a directory 78 bytes shorter than its
// headers; unzip -t (exit 3, and it misses test.txt) and 7zz t (exit 2) report errors too.
bool DirectoryFault(const TFixtureArchive& a) { return a.File == "go-test-badbase.zip"; }

// Archives whose local header gives another CRC or method than the central one: the test fails
// although the central directory's data check out, as unzip -t and 7zz t fail them (a bad CRC, a
// headers error).
bool LocalHeaderFault(const TFixtureArchive& a)
{
    return a.File == "libzip-incons-local-crc.zip" || a.File == "libzip-incons-local-compression-method.zip";
}

bool LongRun(const TFixtureArchive& a)
{
    return a.File == "libzip-bigzero.zip" && !std::getenv("LARKOT_LONG_TESTS"); // 4 GiB of output
}

// What this reader does with an entry of each verdict.
enum class TEntryOutcome {
    Extracts, // counted, the file has the manifest's content
    NoFile,   // not counted, no file remains
    RunEnds,  // a zlib error ends the run (EZCompressionError); a partial file may stay
};

TEntryOutcome OutcomeOf(const TManifestRow& row)
{
    if (row.Expected == "ok" || row.Expected == "multi-disk") {
        return TEntryOutcome::Extracts; // the one part present holds the whole archive
    }
    if (row.Expected == "data") {
        return TEntryOutcome::RunEnds;
    }
    if (row.Expected == "inconsistent") {
        // The central directory is trusted: its data either check out (manifest content known) or not.
        return row.Sha256 == "-" ? TEntryOutcome::NoFile : TEntryOutcome::Extracts;
    }
    if (row.Expected == "unsupported" && row.Sha256 != "-") {
        // Verdicts of a reader without the methods that today's archivers add: those this one
        // decodes extract to the content the manifest gives.
        const TCompressionMethod* method = FindCompressionMethod(row.Method);
        if (method && method->Decoder) {
            return TEntryOutcome::Extracts;
        }
    }
    return TEntryOutcome::NoFile; // crc, encrypted, unsupported, size-mismatch
}

class InteropFixture : public testing::TestWithParam<TFixtureArchive>
{
protected:
    std::string Path() const { return FixturePath("interop/" + GetParam().File); }
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

TEST_P(InteropFixture, ReadZipGivesTheManifestDirectory)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const TFixtureArchive& a = GetParam();
    TUnZip zip;
    zip.SetZipName(Path());
    zip.ReadZip();
    if (a.FileRow()) {
        // No end record: no directory and no exception (default IncompleteZipMode); an empty archive likewise.
        EXPECT_EQ(zip.Count(), 0);
        EXPECT_EQ(zip.ZipName(), Path());
        return;
    }
    ASSERT_EQ(zip.Count(), static_cast<int>(a.Rows.size()));
    for (int i = 0; i < zip.Count(); ++i) {
        const TManifestRow& row = a.Rows[static_cast<size_t>(i)];
        SCOPED_TRACE(row.Entry);
        EXPECT_EQ(zip.CompressMethod(i), row.Method);
        EXPECT_EQ(zip.CompressedSize(i), row.CompressedSize);
        EXPECT_EQ(zip.UnCompressedSize(i), row.UncompressedSize);
        EXPECT_EQ(zip.Crc(i), row.Crc);
        EXPECT_EQ(zip.IsEncrypted(i), row.Expected == "encrypted");
        if (NameComparable(row)) {
            EXPECT_EQ(zip.FullName(i), row.Entry);
        }
    }
}

TEST_P(InteropFixture, CheckArchiveAnswersAsTheVerdictsSay)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const TFixtureArchive& a = GetParam();
    if (LongRun(a)) {
        GTEST_SKIP() << "4 GiB of output; set LARKOT_LONG_TESTS";
    }
    TUnZip zip;
    zip.SetZipName(Path());
    if (a.FileRow() && a.Rows[0].Expected == "archive-error") {
        EXPECT_THROW(zip.CheckArchive(), EIncompleteZip);
        return;
    }
    bool runEnds = false;
    bool allPass = !a.FileRow(); // an archive without entries answers false
    for (const TManifestRow& row : a.Rows) {
        runEnds = runEnds || OutcomeOf(row) == TEntryOutcome::RunEnds;
        allPass = allPass && OutcomeOf(row) == TEntryOutcome::Extracts;
    }
    if (runEnds) {
        EXPECT_THROW(zip.CheckArchive(), EZCompressionError);
    } else {
        EXPECT_EQ(zip.CheckArchive(), allPass && !DirectoryFault(a) && !LocalHeaderFault(a));
    }
    EXPECT_TRUE(FUi.Shown.empty()) << "test mode shows nothing";
}

TEST_P(InteropFixture, EachEntryExtractsAsItsVerdictSays)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const TFixtureArchive& a = GetParam();
    if (a.FileRow()) {
        return; // no entries to extract
    }
    if (LongRun(a)) {
        GTEST_SKIP() << "4 GiB of output; set LARKOT_LONG_TESTS";
    }
    for (size_t i = 0; i < a.Rows.size(); ++i) {
        const TManifestRow& row = a.Rows[i];
        SCOPED_TRACE(row.Entry);
        TTempDir dest;
        TUnZip zip;
        zip.SetZipName(Path());
        zip.SetDestDir(dest.Path());
        zip.ReadZip();
        const std::string bare = zip.Filename(static_cast<int>(i));
        zip.SetSelected(static_cast<int>(i), true);
        const TEntryOutcome outcome = OutcomeOf(row);
        if (outcome == TEntryOutcome::RunEnds) {
            EXPECT_THROW(zip.UnZipSelected(), EZCompressionError);
            continue;
        }
        const int n = zip.UnZipSelected();
        const auto tree = reader_test::SnapshotTree(dest.Path());
        const std::string out = dest / bare;
        if (bare.empty()) {
            // A directory entry (or a name without a file part) never becomes a file.
            EXPECT_EQ(n, 0);
            EXPECT_TRUE(tree.empty());
            continue;
        }
        if (outcome == TEntryOutcome::Extracts) {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(tree.size(), 1u);
            ASSERT_TRUE(platform::FileExists(out));
            if (row.Sha256 != "-") {
                EXPECT_EQ(Sha256File(out), row.Sha256);
            }
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_TRUE(tree.empty()) << "a failed entry leaves no file";
        }
    }
}

std::string FixtureName(const testing::TestParamInfo<TFixtureArchive>& info)
{
    std::string name = info.param.File;
    for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Interop, InteropFixture, testing::ValuesIn(InteropArchives()), FixtureName);

} // namespace
