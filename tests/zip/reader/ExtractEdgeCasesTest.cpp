// ExtractEdgeCasesTest.cpp -- the extractor's choices: folders dropped, directory entries, selection, the
// overwrite decision, read-only targets, damaged data, CRC failures, unknown methods and CheckArchive's state.
#include "platform/FileAttributes.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/ReaderTestSupport.h"
#include "zip/reader/TUnZip.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

using namespace testing_support;
using namespace reader_test;

namespace {

// Common ground for the extraction tests: builds small archives in a temporary folder, points a
// TUnZip at them and records the messages the extractor would show. Tests compare what UnZip
// returns with what then lies under FDest and in FUi.Shown.
class Extract : public testing::Test
{
protected:
    // Writes the entries to FTemp/name and returns the path. The name defaults to t.zip, so a test
    // that needs two archives side by side has to pass a different one.
    std::string Archive(const std::vector<TTestEntry>& entries, const std::string& name = "t.zip")
    {
        const std::string path = FTemp / name;
        WriteTestZip(path, entries);
        return path;
    }
    // Sets the paths but reads nothing. UnZip and CheckArchive can follow directly; tests that
    // address entries by index call ReadZip first.
    void Open(TUnZip& zip, const std::string& archive)
    {
        zip.SetZipName(archive);
        zip.SetDestDir(FDest);
    }

    TTempDir FTemp;
    // Just a path: the folder does not exist until an extraction makes it or a test writes a file
    // under "out/". Its initializer uses FTemp, so it has to stay declared after it.
    std::string FDest = FTemp / "out";
    platform::TRecordingUserInterface FUi;
    // Holds a reference to FUi. Declared last, it is destroyed first, so the recorder outlives its
    // use.
    platform::TScopedUserInterface FUse{FUi};
};

const std::vector<TTestEntry> ATxtAndSubBTxt = {{"a.txt", "A"}, {"sub/b.txt", "B"}};

// RecreateDirs is left at its default, off, so "sub/b.txt" lands as "b.txt" directly under a
// destination that did not exist before the call.
TEST_F(Extract, FoldersAreDroppedAndTheDestinationIsCreated)
{
    TUnZip zip;
    Open(zip, Archive(ATxtAndSubBTxt));
    zip.SetDoAll(true);
    EXPECT_EQ(zip.UnZip(), 2);
    const auto tree = SnapshotTree(FDest);
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(ReadFile(FDest + "/a.txt"), "A");
    EXPECT_EQ(ReadFile(FDest + "/b.txt"), "B");
    EXPECT_TRUE(zip.FilesList().empty());
    EXPECT_FALSE(zip.Busy());
}

TEST_F(Extract, FilesListPatternsChooseByFullNameIgnoringCase)
{
    TUnZip zip;
    Open(zip, Archive({{"a.txt", "A"}, {"sub/B.TXT", "B"}, {"c.bin", "C"}}));
    zip.SetFilesList({"sub/*.txt"});
    EXPECT_EQ(zip.UnZip(), 1);
    EXPECT_TRUE(platform::FileExists(FDest + "/B.TXT"));
    EXPECT_TRUE(zip.FilesList().empty());
    EXPECT_EQ(zip.UnZip(), 0) << "an empty list and DoAll off choose nothing";
}

// The same archive is run through two fresh extractors, so the selection of the first cannot leak
// into the second. Selecting "sub/" by index gives 0, while DoAll counts it beside f.txt and gives
// 2, although no folder appears. The return value is therefore not a count of files written.
TEST_F(Extract, DirectoryEntryCountsOnlyWhenChosen)
{
    const std::string archive = Archive({{"sub/", ""}, {"f.txt", "F"}});
    {
        TUnZip zip;
        Open(zip, archive);
        zip.ReadZip();
        zip.SetSelected(0, true);
        EXPECT_EQ(zip.UnZipSelected(), 0) << "RecreateDirs off: not chosen";
    }
    {
        TUnZip zip;
        Open(zip, archive);
        zip.SetDoAll(true);
        EXPECT_EQ(zip.UnZip(), 2);
        EXPECT_FALSE(platform::DirectoryExists(FDest + "/sub")) << "its own folder is never made";
    }
}

// After the run Selected(1) is false while NumSelected() still says 1, so neither can be worked
// out from the other at this point.
TEST_F(Extract, UnZipSelectedClearsSelectedButNotNumSelected)
{
    TUnZip zip;
    Open(zip, Archive(ATxtAndSubBTxt));
    zip.ReadZip();
    zip.SetSelected(1, true);
    EXPECT_EQ(zip.UnZipSelected(), 1);
    EXPECT_TRUE(platform::FileExists(FDest + "/b.txt"));
    EXPECT_FALSE(platform::FileExists(FDest + "/a.txt"));
    EXPECT_FALSE(zip.Selected(1));
    EXPECT_EQ(zip.NumSelected(), 1);
}

TEST_F(Extract, EmptyStoredFileIsCreatedDatedAndCounted)
{
    TUnZip zip;
    // The date is packed in DOS form: years since 1980, month, day, hour, minute and seconds
    // halved. 40, 2, 29, 13, 14 and 8 give 2020-02-29 13:14:16, a leap day.
    Open(zip,
         Archive({{"empty.txt", "", false, (40u << 25) | (2u << 21) | (29u << 16) | (13u << 11) | (14u << 5) | 8u}}));
    zip.SetDoAll(true);
    EXPECT_EQ(zip.UnZip(), 1);
    struct stat st;
    ASSERT_EQ(stat((FDest + "/empty.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    struct tm tmv;
    // A DOS date has no time zone and is taken as local time, so it is read back as local time
    // too; a UTC conversion would shift the hour on most machines.
    localtime_r(&st.st_mtime, &tmv);
    EXPECT_EQ(tmv.tm_year + 1900, 2020);
    EXPECT_EQ(tmv.tm_mday, 29);
    EXPECT_EQ(tmv.tm_hour, 13);
    EXPECT_EQ(tmv.tm_sec, 16);
}

// No overwrite mode is set, which shows that asking is the default. The question names the file as
// it will be on disk, without "docs/".
TEST_F(Extract, OverwriteQuestionHasItsTextAndCaption)
{
    const std::string archive = Archive({{"docs/report.pdf", "new"}});
    TTempDir keep;
    FTemp.Write("out/report.pdf", "old");
    // IDNO has to come first: it leaves "old" in place for the second round. After IDYES the file
    // would hold "new", and the IDNO round would no longer find the content it expects.
    for (const int answer : {platform::IDNO, platform::IDYES}) {
        SCOPED_TRACE(answer);
        FUi.Shown.clear();
        FUi.Answers = {answer};
        TUnZip zip;
        Open(zip, archive);
        zip.SetDoAll(true);
        EXPECT_EQ(zip.UnZip(), answer == platform::IDYES ? 1 : 0);
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, "Replace existing file report.pdf?");
        EXPECT_EQ(FUi.Shown[0].Caption, "File Exists Alert");
        // "Nei" is the default button: Enter keeps the file.
        EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_YESNO | platform::MB_ICONQUESTION | platform::MB_DEFBUTTON2);
        EXPECT_EQ(ReadFile(FDest + "/report.pdf"), answer == platform::IDYES ? "new" : "old");
    }
}

struct TOverwriteCase
{
    const char* Name;
    TUZOverwriteMode Mode;
    bool ExistingIsOlder; // the file on disk is older than the entry
    bool Replaced;
};

// GoogleTest finds this overload through the argument's type and prints the row's name on failure
// instead of a dump of its bytes.
void PrintTo(const TOverwriteCase& c, std::ostream* os) { *os << c.Name; }

// The modes speak of the entry, not of the file on disk: ifNewer replaces when the entry is the
// newer one, which is the row where ExistingIsOlder is true. ifOlder is the exact reverse.
const TOverwriteCase OverwriteCases[] = {
    {"Always_older", TUZOverwriteMode::Always, true, true},
    {"Always_newer", TUZOverwriteMode::Always, false, true},
    {"Never_older", TUZOverwriteMode::Never, true, false},
    {"ifNewer_older", TUZOverwriteMode::ifNewer, true, true},
    {"ifNewer_newer", TUZOverwriteMode::ifNewer, false, false},
    {"ifOlder_older", TUZOverwriteMode::ifOlder, true, false},
    {"ifOlder_newer", TUZOverwriteMode::ifOlder, false, true},
};

// Extract already derives from testing::Test, so just the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class ExtractOverwrite : public Extract, public testing::WithParamInterface<TOverwriteCase>
{
};

TEST_P(ExtractOverwrite, DecidesByModeAndDate)
{
    const TOverwriteCase& c = GetParam();
    TUnZip zip;
    // The packed date is 2015-06-01 12:00, between the two dates the file on disk can get. The
    // gaps are years wide, so the machine's time zone cannot change the outcome.
    Open(zip, Archive({{"f.txt", "entry", false, (35u << 25) | (6u << 21) | (1u << 16) | (12u << 11)}}));
    const std::string existing = FTemp.Write("out/f.txt", "disk");
    const time_t when = c.ExistingIsOlder ? 1000000000 /* 2001 */ : 1600000000 /* 2020 */;
    struct utimbuf t = {when, when};
    // Has to follow the write of the file, which sets the modification time to now, and precede
    // UnZip, which compares it.
    ASSERT_EQ(utime(existing.c_str(), &t), 0);
    zip.SetOverwriteMode(c.Mode);
    zip.SetDoAll(true);
    EXPECT_EQ(zip.UnZip(), c.Replaced ? 1 : 0);
    EXPECT_EQ(ReadFile(existing), c.Replaced ? "entry" : "disk");
    // With a mode other than asking, the decision is made without a question in both directions.
    EXPECT_TRUE(FUi.Shown.empty());
}

// The row's name becomes part of the test's name, so names must be unique within the table and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Modes, ExtractOverwrite, testing::ValuesIn(OverwriteCases),
                         [](const testing::TestParamInfo<TOverwriteCase>& info) { return info.param.Name; });

// Mode Always does not cover read-only files by itself: without ReplaceReadOnly the entry is
// passed over and not counted, and the disk file keeps its content.
TEST_F(Extract, ReadOnlyTargetNeedsReplaceReadOnly)
{
    const std::string archive = Archive({{"f.txt", "entry"}});
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "ReplaceReadOnly on" : "ReplaceReadOnly off");
        const std::string existing = FTemp.Write("out/f.txt", "disk");
        ASSERT_TRUE(platform::FileSetAttr(existing, platform::faReadOnly));
        TUnZip zip;
        Open(zip, archive);
        zip.SetOverwriteMode(TUZOverwriteMode::Always);
        zip.SetReplaceReadOnly(replace);
        zip.SetDoAll(true);
        EXPECT_EQ(zip.UnZip(), replace ? 1 : 0);
        EXPECT_EQ(ReadFile(existing), replace ? "entry" : "disk");
        // Makes the file writable again, since the next round writes "disk" to the same path.
        platform::FileSetAttr(existing, 0);
    }
}

TEST_F(Extract, ReadOnlyEntryGivesAReadOnlyFileUnlessRetainAttributesIsOff)
{
    // 0x21 is the DOS attribute byte with read-only (0x01) and archive (0x20) set; 0x50210000 is
    // the date 2020-01-01 00:00.
    const std::string archive = Archive({{"ro.txt", "x", false, 0x50210000, 0x21}});
    for (const bool retain : {true, false}) {
        // Each round gets its own destination. In a shared one the read-only file of the first
        // round would stand in the way of the second.
        TTempDir dest;
        TUnZip zip;
        zip.SetZipName(archive);
        zip.SetDestDir(dest.Path());
        zip.SetRetainAttributes(retain);
        zip.SetDoAll(true);
        EXPECT_EQ(zip.UnZip(), 1);
        EXPECT_EQ((platform::FileGetAttr(dest / "ro.txt") & platform::faReadOnly) != 0, retain);
    }
}

// Damaged entries: each row patches the archive of one entry; wrong CRCs leave no file and count nothing.
struct TDamageCase
{
    const char* Name;
    int Method;                 // of the entry as written
    int CentralCompressedDelta; // added to the central compressed size
    bool FlipCrc;
    int NewMethod; // -1: unchanged
    // Extracts: the victim is written and counted. NoFile: it is left out and the run goes on to
    // the next entry. ZlibError: UnZip throws, which ends the run.
    enum {
        Extracts,
        NoFile,
        ZlibError,
    } Outcome;
    bool CheckArchiveResult; // when it does not raise
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

// The two +40 rows differ because a deflate stream marks its own end: the surplus is not needed
// and the file comes out whole. Stored data has no such mark, so 40 foreign bytes join the content
// and the CRC no longer fits. CheckArchive rejects both.
const TDamageCase DamageCases[] = {
    {"stored_wrong_crc", 0, 0, true, -1, TDamageCase::NoFile, false},
    {"deflated_wrong_crc", 8, 0, true, -1, TDamageCase::NoFile, false},
    {"deflated_data_cut_short", 8, -200, false, -1, TDamageCase::ZlibError, false},
    {"deflated_size_beyond_stream", 8, 40, false, -1, TDamageCase::Extracts, false},
    {"stored_size_beyond_data", 0, 40, false, -1, TDamageCase::NoFile, false},
    {"no_decoder_ppmd_98", 8, 0, false, 98, TDamageCase::NoFile, false},
};

class ExtractDamaged : public Extract, public testing::WithParamInterface<TDamageCase>
{
protected:
    // Builds the archive for the current row and damages the victim's central header alone; its
    // local header and data stay as written. after.txt follows untouched, to show whether a run
    // continues past the damage.
    std::string Damaged()
    {
        const TDamageCase& c = GetParam();
        std::string data = RandomBytes(60000, 5);
        for (char& ch : data) {
            // Nine symbols make the data compressible, yet random enough that the deflated stream
            // stays far longer than the 200 bytes cut from it. The cast matters where char is
            // signed: a negative remainder would index before the string.
            ch = "abcdefgh "[static_cast<uint8_t>(ch) % 9];
        }
        const std::string path = Archive({{"victim.txt", data, c.Method == 8}, {"after.txt", "after"}});
        const uint64_t central = CentralHeader(path, 0);
        const std::string bytes = ReadFile(path);
        // Reads a little-endian number from its highest byte down: 78 56 34 12 gives 0x12345678.
        // It works on the bytes as they were before patching.
        auto u32 = [&](uint64_t at) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i) {
                v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<uint64_t>(i)]);
            }
            return v;
        };
        if (c.FlipCrc) {
            // Flipping one bit guarantees a CRC that differs from the right one, whatever that
            // was.
            PatchBytes(path, central + 16, U32Le(u32(central + 16) ^ 1));
        }
        if (c.CentralCompressedDelta != 0) {
            // A negative delta works through unsigned wrap-around: -200 becomes 0xFFFFFF38, and
            // 1000 plus that is 800 modulo 2^32.
            PatchBytes(path, central + 20, U32Le(u32(central + 20) + static_cast<uint32_t>(c.CentralCompressedDelta)));
        }
        if (c.NewMethod >= 0) {
            PatchBytes(path, central + 10, U16Le(static_cast<uint16_t>(c.NewMethod)));
        }
        return path;
    }
};

TEST_P(ExtractDamaged, UnZipAndCheckArchiveGiveTheirVerdicts)
{
    const TDamageCase& c = GetParam();
    const std::string archive = Damaged();
    const std::string victim = FDest + "/victim.txt";
    TUnZip zip;
    Open(zip, archive);
    zip.SetDoAll(true);
    if (c.Outcome == TDamageCase::ZlibError) {
        // No count can be checked after a throw, so this branch tests what is left on disk and
        // returns before the common checks.
        EXPECT_THROW(zip.UnZip(), EZCompressionError);
        EXPECT_FALSE(platform::FileExists(victim)) << "a failed entry leaves no file under its name";
        EXPECT_FALSE(testing_support::HasWorkFile(FDest)) << "nor its work file";
        // The test reads the layout first: the local header gives the true size, the central
        // one another, and the archive fails before any data is inflated.
        TUnZip check;
        check.SetZipName(archive);
        EXPECT_FALSE(check.CheckArchive());
        return;
    }
    const int n = zip.UnZip();
    // after.txt accounts for 1 in every row that gets here; the victim adds the second when it
    // extracts.
    EXPECT_EQ(n, c.Outcome == TDamageCase::Extracts ? 2 : 1);
    EXPECT_EQ(platform::FileExists(victim), c.Outcome == TDamageCase::Extracts);
    EXPECT_EQ(ReadFile(FDest + "/after.txt"), "after") << "the run goes on";
    if (c.NewMethod == 98) {
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, "Unknown Compression Method");
        EXPECT_EQ(FUi.Shown[0].Caption, "Zip Error");
        EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_OK);
        // Emptied so that the last check sees just what CheckArchive might add.
        FUi.Shown.clear();
    } else {
        EXPECT_TRUE(FUi.Shown.empty());
    }
    TUnZip check;
    check.SetZipName(archive);
    EXPECT_EQ(check.CheckArchive(), c.CheckArchiveResult);
    EXPECT_TRUE(FUi.Shown.empty()) << "test mode shows nothing";
}

INSTANTIATE_TEST_SUITE_P(Damage, ExtractDamaged, testing::ValuesIn(DamageCases),
                         [](const testing::TestParamInfo<TDamageCase>& info) { return info.param.Name; });

// Unlike the +40 rows above, whose surplus still lies inside the archive, 900000 bytes run past
// the end of the file. That raises an exception instead of skipping the entry.
TEST_F(Extract, ArchiveEndingInsideTheDataRaisesPrematureEnd)
{
    const std::string path = Archive({{"a.txt", std::string(5000, 'x')}});
    // Keep the directory and the end record, but let the entry claim more data than the file holds.
    const uint64_t central = CentralHeader(path, 0);
    // Both sizes are raised together, compressed at offset 20 and uncompressed at 24, because they
    // are equal for a stored entry.
    PatchBytes(path, central + 20, U32Le(900000));
    PatchBytes(path, central + 24, U32Le(900000));
    TUnZip zip;
    Open(zip, path);
    zip.SetDoAll(true);
    try {
        zip.UnZip();
        FAIL() << "no exception";
    } catch (const EFatalUnzipError& e) {
        EXPECT_STREQ(e.what(), "Premature end of file reached");
    }
}

// DoAll and RecreateDirs are off beforehand, yet all entries get tested. Had the check left DoAll
// on, a later UnZip would extract everything unasked.
TEST_F(Extract, CheckArchiveWritesNothingAndRestoresItsSettings)
{
    TUnZip zip;
    Open(zip, Archive({{"a.txt", std::string(1000, 'a'), true},
                       {"b.txt", std::string(1000, 'b'), true},
                       {"c.txt", std::string(1000, 'c'), true}}));
    zip.SetRecreateDirs(false);
    zip.SetDoAll(false);
    EXPECT_TRUE(zip.CheckArchive());
    EXPECT_EQ(zip.DestDir(), FDest);
    EXPECT_FALSE(zip.RecreateDirs());
    EXPECT_FALSE(zip.DoAll());
    EXPECT_FALSE(platform::PathExists(FDest));
    EXPECT_EQ(zip.Count(), 3) << "the directory stays read";
    EXPECT_FALSE(zip.Busy());
    EXPECT_TRUE(zip.FileIsOK(1));
}

TEST_F(Extract, FileIsOKTestsOneEntryAndCachesTheAnswer)
{
    const std::string path = Archive({{"good.txt", "good"}, {"bad.txt", "bad"}});
    const uint64_t central = CentralHeader(path, 1);
    // Offset 16 of the central header is the CRC. Just the second entry is spoilt, so FileIsOK
    // must tell the two apart, while one bad entry is enough for CheckArchive to fail.
    PatchBytes(path, central + 16, U32Le(0x12345678));
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    // The selection is made on the entry tested below, where a check that used the selection for
    // its own work would be most likely to disturb it.
    zip.SetSelected(1, true);
    EXPECT_TRUE(zip.FileIsOK(0));
    EXPECT_FALSE(zip.FileIsOK(1));
    EXPECT_TRUE(zip.Selected(1)) << "the user's selection is kept";
    EXPECT_EQ(zip.NumSelected(), 1);
    EXPECT_FALSE(zip.CheckArchive());
}

} // namespace

// One table names every method: its listing name, and whether the extractor has a decoder for it.
// A stored entry is relabelled; a decoder fed stored bytes makes something else (Damaged), a method
// without one is left out as unsupported with the one message.
struct TMethodCase
{
    const char* Name;
    int Method;
    // What CompressMethodStr returns: a short name for the methods up to 7 in this table, the
    // plain decimal number from 9 on.
    const char* Listed;
    // Damaged and Unsupported both leave no file and one skipped entry. They differ in the
    // recorded reason, and only Unsupported shows a message.
    enum {
        Extracts,
        Damaged,
        Unsupported,
        Raises, // the library's decoder refuses the data: the run ends with the engine's zlib exception
    } Outcome;
};

void PrintTo(const TMethodCase& c, std::ostream* os) { *os << c.Name; }

// clang-format off
const TMethodCase MethodCases[] = {
    {   "stored",  0, "STOR",    TMethodCase::Extracts},
    {   "shrunk",  1,  "SHR",     TMethodCase::Damaged},
    { "reduced1",  2, "RED1",     TMethodCase::Damaged},
    { "reduced4",  5, "RED4",     TMethodCase::Damaged},
    { "imploded",  6,  "IMP",     TMethodCase::Damaged},
    {"tokenized",  7,  "TOK", TMethodCase::Unsupported},
    {"deflate64",  9,    "9",      TMethodCase::Raises},
    {   "number", 10,   "10", TMethodCase::Unsupported},
    {    "bzip2", 12,   "12",      TMethodCase::Raises},
    {     "lzma", 14,   "14",      TMethodCase::Raises},
    {     "zstd", 93,   "93",      TMethodCase::Raises},
    {       "xz", 95,   "95",      TMethodCase::Raises},
    {     "ppmd", 98,   "98", TMethodCase::Unsupported},
};
// clang-format on

class ExtractMethod : public Extract, public testing::WithParamInterface<TMethodCase>
{
};

// Takes a sound stored entry of 16 bytes and changes the method in its central header, at offset
// 10. The local header still says stored, so the results also show that the central header's
// method picks the decoder.
TEST_P(ExtractMethod, ListsAndExtractsAsTheMethodTableSays)
{
    const TMethodCase& c = GetParam();
    const std::string path = Archive({{"m.txt", "Sixteen bytes..."}});
    PatchBytes(path, CentralHeader(path, 0) + 10, U16Le(static_cast<uint16_t>(c.Method)));
    TUnZip zip;
    Open(zip, path);
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 1);
    EXPECT_EQ(zip.CompressMethod(0), c.Method);
    EXPECT_EQ(zip.CompressMethodStr(0), c.Listed);
    zip.SetDoAll(true);
    if (c.Outcome == TMethodCase::Raises) {
        EXPECT_THROW(zip.UnZip(), EZLibError);
        EXPECT_FALSE(platform::FileExists(FDest + "/m.txt"));
        EXPECT_TRUE(FUi.Shown.empty());
        // The exception ends the run before a count exists, so the checks on the count and the
        // skipped entries do not apply.
        return;
    }
    EXPECT_EQ(zip.UnZip(), c.Outcome == TMethodCase::Extracts ? 1 : 0);
    EXPECT_EQ(platform::FileExists(FDest + "/m.txt"), c.Outcome == TMethodCase::Extracts);
    if (c.Outcome == TMethodCase::Extracts) {
        EXPECT_TRUE(zip.SkippedEntries().empty());
    } else {
        // Has to stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(zip.SkippedEntries().size(), 1u);
        EXPECT_EQ(zip.SkippedEntries()[0].Reason,
                  c.Outcome == TMethodCase::Damaged ? TSkipReason::Damaged : TSkipReason::Unsupported);
    }
    ASSERT_EQ(FUi.Shown.size(), c.Outcome == TMethodCase::Unsupported ? 1u : 0u);
    if (!FUi.Shown.empty()) {
        EXPECT_EQ(FUi.Shown[0].Text, "Unknown Compression Method");
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ExtractMethod, testing::ValuesIn(MethodCases),
                         [](const testing::TestParamInfo<TMethodCase>& info) { return info.param.Name; });
