// ReaderDirectoryTest.cpp -- the reader's directory: names, re-reading, the rebuild from local headers and its
// retries, the index error and the selection counter.
#include "platform/Stream.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/ReaderTestSupport.h"
#include "zip/reader/TUnZip.h"
#include "zip/records/TZipHeaderInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace testing_support;
using namespace reader_test;

namespace {

// Builds small archives in a temporary folder, often patches or truncates their bytes, and checks
// through TUnZip which directory the reader ends up with. The tests name an archive with
// SetZipName, load its directory with ReadZip and then look at counts, names, selections or
// exceptions. The damage is placed relative to the central headers that CentralHeader locates. A
// recording user interface is in force for the length of each test, so messages can be inspected
// afterwards.
class ReaderDirectory : public testing::Test
{
protected:
    // Three stored entries: a.txt, b.txt, c.txt.
    std::string ThreeEntries(const std::string& name = "three.zip")
    {
        const std::string path = FTemp / name;
        WriteTestZip(path, {{"a.txt", "a.txt a.txt"}, {"b.txt", "b.txt b.txt"}, {"c.txt", "c.txt c.txt"}});
        return path;
    }

    TTempDir FTemp;
    platform::TRecordingUserInterface FUi;
    // Must stay declared after FUi: members are constructed in order of declaration and destroyed
    // in reverse, so the scope ends while FUi still exists.
    platform::TScopedUserInterface FUse{FUi};
};

TEST_F(ReaderDirectory, TheSameNameKeepsTheDirectoryAnotherDropsIt)
{
    const std::string path = ThreeEntries();
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    zip.SetSelected(1, true);
    zip.SetZipName(path);
    // No second ReadZip was made, so the count and the selection can only come from the directory
    // read before.
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_TRUE(zip.Selected(1));
    // Differs from three.zip in case alone; a comparison that ignored case would keep the old
    // count of 3.
    zip.SetZipName(FTemp / "THREE.zip"); // another file on Linux
    EXPECT_EQ(zip.Count(), 0);
}

TEST_F(ReaderDirectory, DestDirDropsOneFinalSlash)
{
    TUnZip zip;
    zip.SetDestDir("/tmp/out/");
    EXPECT_EQ(zip.DestDir(), "/tmp/out");
    // Here the only slash is also the final one, so the root folder becomes an empty string.
    zip.SetDestDir("/");
    EXPECT_EQ(zip.DestDir(), "");
}

TEST_F(ReaderDirectory, DefaultsAreTheDocumentedOnes)
{
    TUnZip zip;
    EXPECT_EQ(zip.SortMode(), ByNone);
    EXPECT_FALSE(zip.RecreateDirs());
    EXPECT_EQ(zip.OverwriteMode(), TUZOverwriteMode::Prompt);
    EXPECT_FALSE(zip.DoAll());
    EXPECT_EQ(zip.IncompleteZipMode(), izAssumeMulti);
    EXPECT_FALSE(zip.KeepZipOpen());
    EXPECT_TRUE(zip.DoProcessMessages());
    EXPECT_TRUE(zip.RetainAttributes());
    EXPECT_FALSE(zip.ReplaceReadOnly());
    EXPECT_EQ(zip.BufferedStreamSize(), 8192);
    EXPECT_EQ(zip.OEMConvert(), oemFlexible);
    EXPECT_EQ(zip.OperationMode(), omZip);
    EXPECT_EQ(zip.GetMultiMode(), mmNone);
    EXPECT_EQ(zip.NumDisks(), 1);
    // An entry record has an OEMConvert of its own, which has to start out equal to the reader's.
    EXPECT_EQ(zip.CreateEntryRecord()->OEMConvert(), oemFlexible);
}

TEST_F(ReaderDirectory, NoEndRecordReadsAsNoDirectoryButCheckArchiveRaises)
{
    const std::string path = ThreeEntries();
    // Cuts the central directory and the end record off, but leaves all three local headers and
    // their data whole.
    TruncateFile(path, CentralHeader(path, 0));
    TUnZip zip;
    zip.SetZipName(path);
    // The mode is still the default izAssumeMulti, under which ReadZip returns quietly and keeps
    // the name; the missing end record surfaces in CheckArchive.
    EXPECT_NO_THROW(zip.ReadZip());
    EXPECT_EQ(zip.Count(), 0);
    EXPECT_EQ(zip.ZipName(), path);
    try {
        zip.CheckArchive();
        FAIL() << "no exception";
    } catch (const EIncompleteZip& e) {
        EXPECT_STREQ(e.what(), "Incomplete Zip File");
    }
}

TEST_F(ReaderDirectory, NoEndRecordWithOtherModes)
{
    const std::string path = ThreeEntries();
    TruncateFile(path, CentralHeader(path, 0));
    TUnZip notAZip;
    notAZip.SetZipName(path);
    // Set before ReadZip, because the mode decides what a missing end record leads to.
    notAZip.SetIncompleteZipMode(izAssumeNotAZip);
    EXPECT_THROW(notAZip.ReadZip(), ENotAZipFile);
    EXPECT_EQ(notAZip.ZipName(), "");

    TUnZip bad;
    bad.SetZipName(path);
    bad.SetIncompleteZipMode(izAssumeBad);
    bad.ReadZip();
    EXPECT_TRUE(bad.ImproperZip());
    // The entries come from the local headers in file order, so index 2 is c.txt.
    ASSERT_EQ(bad.Count(), 3);
    EXPECT_EQ(bad.Filename(2), "c.txt");
    EXPECT_TRUE(bad.CheckArchive());
}

TEST_F(ReaderDirectory, MissingFileRaisesTheOpenErrorAndForgetsTheName)
{
    TUnZip zip;
    zip.SetZipName(FTemp / "missing.zip");
    EXPECT_THROW(zip.ReadZip(), platform::EFOpenError);
    EXPECT_EQ(zip.ZipName(), "");
    // The exception must not leave the reader marked as busy.
    EXPECT_FALSE(zip.Busy());
}

TEST_F(ReaderDirectory, ZeroByteFileIsAnArchiveWithoutEntries)
{
    const std::string path = FTemp.Write("empty.zip", "");
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    EXPECT_EQ(zip.Count(), 0);
    // An empty file gives a plain false, whereas the truncated archive makes CheckArchive raise.
    EXPECT_FALSE(zip.CheckArchive());
}

TEST_F(ReaderDirectory, DamagedSecondCentralHeaderIsRebuiltFromLocalHeaders)
{
    const std::string path = ThreeEntries();
    // Overwrites the "PK" of the second header's signature; the first and third headers stay
    // readable.
    PatchBytes(path, CentralHeader(path, 1), "XX");
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    EXPECT_TRUE(zip.ImproperZip());
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.FullName(1), "b.txt");
    // Local headers hold no attributes; the first central header, still readable, gives its own.
    EXPECT_EQ(zip.ExternalFileAttributes(0), 0x20u);
    EXPECT_EQ(zip.ExternalFileAttributes(1), 0u);
    EXPECT_TRUE(zip.CheckArchive());
}

TEST_F(ReaderDirectory, TwoCentralHeadersForOneLocalHeaderRebuildTheDirectory)
{
    const std::string path = ThreeEntries();
    PatchBytes(path, CentralHeader(path, 2) + 42, U32Le(0)); // c.txt's offset: a.txt's local header
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    // The count would be 3 without a rebuild too, so this flag is what shows that one took place.
    EXPECT_TRUE(zip.ImproperZip());
    EXPECT_EQ(zip.Count(), 3); // the local headers found
}

TEST_F(ReaderDirectory, ExtraLengthWithoutExtraBytesIsRetried)
{
    const std::string path = ThreeEntries();
    // Offset 30 holds the extra field's length. Skipping 12 bytes that do not exist would land
    // inside the second central header and miss its signature.
    PatchBytes(path, CentralHeader(path, 0) + 30, U16Le(12));
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    // Getting past the false length does not count as a rebuild, so the archive is not flagged.
    EXPECT_FALSE(zip.ImproperZip());
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.Filename(1), "b.txt");
    EXPECT_TRUE(zip.CheckArchive());
}

TEST_F(ReaderDirectory, DamagedExeIsScannedFromOffset14000)
{
    const std::string decoy = FTemp / "decoy.zip";
    WriteTestZip(decoy, {{"decoy.txt", "decoy"}});
    const std::string real = ThreeEntries("real.zip");
    std::string bytes = ReadFile(decoy).substr(0, CentralHeader(decoy, 0));
    // Pads the decoy's local header and data with spaces, so that the real archive's first local
    // header sits at exactly 14000.
    bytes.resize(14000, ' ');
    const std::string realBytes = ReadFile(real);
    bytes += realBytes.substr(0, CentralHeader(real, 0)); // no central directory, no end record
    // The bytes are the same under both names, so the extension alone makes the difference, and in
    // upper case too.
    for (const char* name : {"setup.EXE", "setup.zip"}) {
        SCOPED_TRACE(name);
        const std::string path = FTemp.Write(name, bytes);
        TUnZip zip;
        zip.SetZipName(path);
        zip.SetIncompleteZipMode(izAssumeBad);
        zip.ReadZip();
        ASSERT_GT(zip.Count(), 0);
        EXPECT_EQ(zip.Filename(0), std::string(name) == "setup.EXE" ? "a.txt" : "decoy.txt");
    }
}

TEST_F(ReaderDirectory, IndexOutOfRangeNamesTheIndex)
{
    TUnZip zip;
    zip.SetZipName(ThreeEntries());
    zip.ReadZip();
    try {
        // Three entries have the indexes 0 to 2, so 3 is the first one past the end.
        zip.Filename(3);
        FAIL() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Index 3 is out of range");
    }
    EXPECT_THROW(zip.SetSelected(-1, true), EListError);
    EXPECT_THROW(zip.Crc(3), EListError);
}

TEST_F(ReaderDirectory, SelectedCountsEachChangeOnce)
{
    TUnZip zip;
    zip.SetZipName(ThreeEntries());
    zip.ReadZip();
    zip.SetSelected(0, true);
    zip.SetSelected(0, true);
    EXPECT_EQ(zip.NumSelected(), 1);
    zip.SetSelected(2, true);
    zip.SetSelected(0, false);
    // The counter goes 1, 1, 2, 1: selecting entry 0 again adds nothing, and deselecting it takes
    // off one.
    EXPECT_EQ(zip.NumSelected(), 1);
    zip.ClearSelected();
    EXPECT_EQ(zip.NumSelected(), 0);
    EXPECT_FALSE(zip.Selected(2));
}

TEST_F(ReaderDirectory, SortChangesTheViewOnly)
{
    const std::string path = FTemp / "sort.zip";
    WriteTestZip(path, {{"b.txt", std::string(30, 'x')}, {"C.txt", "x"}, {"a.txt", std::string(10, 'x')}});
    TUnZip zip;
    zip.SetZipName(path);
    zip.ReadZip();
    zip.Sort(ByName);
    // C.txt comes last because case is ignored; by byte values it would come first.
    EXPECT_EQ(zip.Filename(0) + zip.Filename(1) + zip.Filename(2), "a.txtb.txtC.txt");
    zip.Sort(ByUnCompressedSize);
    // Sizes sort from the largest down: 30 bytes before 10 and 1.
    EXPECT_EQ(zip.Filename(0), "b.txt");
    zip.Sort(ByNone);
    // ByNone brings back the archive's order, so sorting must not lose it.
    EXPECT_EQ(zip.Filename(0) + zip.Filename(1) + zip.Filename(2), "b.txtC.txta.txt");
}

TEST_F(ReaderDirectory, AChangedArchiveDateReadsTheDirectoryAgain)
{
    const std::string path = ThreeEntries();
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touched" : "unchanged");
        TTempDir dest;
        TUnZip zip;
        zip.SetZipName(path);
        zip.SetDestDir(dest.Path());
        zip.ReadZip();
        zip.SetSelected(0, true); // lives only in the directory read so far
        if (touch) {
            // Changes only the file's times; its size and contents stay the same.
            struct utimbuf t = {1000000000, 1000000000};
            ASSERT_EQ(utime(path.c_str(), &t), 0);
        }
        // Untouched, the selection survives and one file is extracted. Touched, the new directory
        // has nothing selected, which gives 0.
        EXPECT_EQ(zip.UnZipSelected(), touch ? 0 : 1);
    }
}

TEST_F(ReaderDirectory, MessagesGoToTheHookFirst)
{
    TUnZip zip;
    EXPECT_EQ(zip.HandleMessage(197, "text", "caption", platform::MB_OK), platform::IDOK);
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "text");
    EXPECT_EQ(FUi.Shown[0].Caption, "caption");
    int seen = 0;
    // The hook replies through the answer reference, and HandleMessage returns that value. The
    // count of shown messages staying at 1 proves that the user interface was passed over.
    zip.OnHandleMessage = [&](TUnZip&, int id, const std::string&, const std::string&, int, int& answer) {
        seen = id;
        answer = platform::IDYES;
    };
    EXPECT_EQ(zip.HandleMessage(196, "q", "c", platform::MB_YESNO), platform::IDYES);
    EXPECT_EQ(seen, 196);
    EXPECT_EQ(FUi.Shown.size(), 1u);
}

// A desktop whose event handler cancels the running operation on the n-th pump.
class TCancellingUserInterface : public platform::TRecordingUserInterface
{
public:
    TUnZip* Target = nullptr;
    int CancelAt = 1;
    bool PumpMessages() override
    {
        // Pumps is raised before the comparison, so the first pump is number 1 and a CancelAt of 0
        // is not reached by counting up.
        if (++Pumps == CancelAt && Target) {
            Target->CancelTheOperation();
        }
        return false;
    }
};

TEST_F(ReaderDirectory, ACancelRequestFromAHandlerEndsTheRunWithUserAborted)
{
    TTempDir dest;
    TUnZip zip;
    zip.SetZipName(ThreeEntries());
    zip.SetDestDir(dest.Path());
    zip.SetDoAll(true);
    // Read before the cancelling interface is installed, so the first pump it counts belongs to
    // UnZip.
    zip.ReadZip();
    TCancellingUserInterface ui;
    ui.Target = &zip;
    ui.CancelAt = 1;
    platform::TScopedUserInterface use(ui);
    try {
        zip.UnZip();
        FAIL() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User Aborted Operation");
    }
    // The canceled run must put the reader back into its idle state, since the same object
    // extracts again below.
    EXPECT_FALSE(zip.Busy());
    EXPECT_EQ(zip.OperationMode(), omZip);
    zip.SetDoProcessMessages(false); // no pumping, no cancel check
    ui.CancelAt = 0;
    EXPECT_EQ(zip.UnZip(), 3);
}

} // namespace
