// ZipRenameTest.cpp -- renaming entries in memory: extraction under the new name, the archive left alone.
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <utime.h>

#include "WriterTestSupport.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

// Exercises renaming zip entries in memory on a small two-entry archive: what a rename changes in
// the entry record, under which name extraction then writes, and that the archive's bytes stay the
// same. The fixture builds the archive, takes its digest and reads the directory, so tests begin
// with entry 0 as "rapport.txt", entry 1 as "notat.txt" and the modified flag clear. Extraction
// tests set a destination and select an entry before calling UnZipSelected, then look at the files
// on disk. Index and folder-separator behaviour is checked on the record alone.
class ZipRenameFixture
{
public:
    ZipRenameFixture()
    {
        Archive = Dir / "package.zip";
        const std::vector<std::string> files = {Dir.Write("src/rapport.txt", "first entry"),
                                                Dir.Write("src/notat.txt", "second entry")};
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // setup is thrown and the test fails before its body runs.
        if (ZipFiles(Archive, files) != 2) {
            throw std::runtime_error("cannot write the test archive");
        }
        // Taken before Zip opens the archive, so later comparisons cover everything done through
        // it.
        Digest = Sha256File(Archive);
        Zip.SetZipName(Archive);
        Zip.ReadZip();
    }

    // Members are destroyed in reverse order: Zip goes first, while the folder holding its archive
    // still exists. Keep Dir ahead of it.
    TTempDir Dir;
    std::string Archive;
    std::string Digest;
    TZip Zip;
};

struct TRenameCase
{
    const char* label;
    std::string value;
    bool modified;
};

// GoogleTest prints parameters through this operator, so a failing case shows its label.
std::ostream& operator<<(std::ostream& out, const TRenameCase& c) { return out << c.label; }

const TRenameCase RenameCases[] = {
    {"the same name changes nothing", "rapport.txt", false},
    {"another letter case is a new name", "RAPPORT.txt", true},
    {"a new name", "rapport_2024.txt", true},
};

class ZipRenameTest : public testing::TestWithParam<TRenameCase>
{
};

TEST_P(ZipRenameTest, ChangesOnlyTheNameAndTheModifiedFlag)
{
    ZipRenameFixture f;
    // Read before the rename, to show afterwards that the entry's data fields did not move with
    // its name.
    const uint32_t crc = f.Zip.Crc(0);
    const uint64_t size = f.Zip.UnCompressedSize(0);
    f.Zip.SetFilename(0, GetParam().value);
    EXPECT_EQ(f.Zip.Filename(0), GetParam().value);
    EXPECT_EQ(f.Zip.IsModified(), GetParam().modified);
    EXPECT_EQ(f.Zip.Crc(0), crc);
    EXPECT_EQ(f.Zip.UnCompressedSize(0), size);
    EXPECT_EQ(f.Zip.Filename(1), "notat.txt");
}

INSTANTIATE_TEST_SUITE_P(Names, ZipRenameTest, testing::ValuesIn(RenameCases));

TEST(ZipRenameExtractTest, RenamedEntryIsExtractedUnderItsNewNameAndTheArchiveStaysAsItWas)
{
    std::string archive, digest;
    TTempDir out;
    {
        ZipRenameFixture f;
        archive = f.Archive;
        digest = f.Digest;
        f.Zip.SetDestDir(out.Path());
        f.Zip.SetSelected(0, true);
        f.Zip.SetFilename(0, "rapport_2024.txt");
        EXPECT_EQ(f.Zip.UnZipSelected(), 1);
        EXPECT_EQ(f.Zip.Filename(0), "rapport_2024.txt");
        EXPECT_EQ(ReadFile(out / "rapport_2024.txt"), "first entry");
        EXPECT_FALSE(platform::PathExists(out / "rapport.txt"));
        EXPECT_EQ(Sha256File(archive), digest); // nothing written back so far
        // The fixture's temporary folder goes with it: keep a copy to compare after freeing.
        WriteFile(out / "kept.zip", ReadFile(archive));
    }
    EXPECT_EQ(Sha256File(out / "kept.zip"), digest);
}

TEST(ZipRenameExtractTest, FreeingAfterTheArchiveIsDeletedWritesNothing)
{
    ZipRenameFixture f;
    TTempDir out;
    {
        // A second reader in its own block, so its destructor runs with the rename pending and the
        // archive gone, before the check below could see a recreated file.
        TZip zip;
        zip.SetZipName(f.Archive);
        zip.ReadZip();
        zip.SetFilename(1, "other.txt");
        EXPECT_TRUE(zip.IsModified());
        ASSERT_TRUE(platform::DeleteFile(f.Archive));
    }
    EXPECT_FALSE(platform::PathExists(f.Archive));
}

TEST(ZipRenameExtractTest, ChangedArchiveDateDropsTheRename)
{
    ZipRenameFixture f;
    TTempDir out;
    f.Zip.SetDestDir(out.Path());
    f.Zip.SetSelected(0, true);
    f.Zip.SetFilename(0, "rapport_2024.txt");
    // Only the file times move, by an hour; the content stays, which is why the digest can still
    // be compared at the end.
    const utimbuf earlier{time(nullptr) - 3600, time(nullptr) - 3600};
    ASSERT_EQ(utime(f.Archive.c_str(), &earlier), 0);

    // The directory is read again from the file: the rename is gone, and so is the selection that
    // lived in the same entry record.
    f.Zip.UnZipSelected();
    EXPECT_EQ(f.Zip.Filename(0), "rapport.txt");
    EXPECT_FALSE(platform::PathExists(out / "rapport_2024.txt"));
    EXPECT_TRUE(f.Zip.IsModified()); // reading again leaves the flag as it was

    // The reread cleared the selection, so it is set again; the date now matches the directory
    // just read, and the entry comes out under its stored name.
    f.Zip.SetSelected(0, true);
    EXPECT_EQ(f.Zip.UnZipSelected(), 1);
    EXPECT_EQ(ReadFile(out / "rapport.txt"), "first entry");
    EXPECT_EQ(Sha256File(f.Archive), f.Digest);
}

// A new name is taken as given, folder parts included; extraction still writes only the part after its
// last '/', straight into the destination.
struct TFolderRenameCase
{
    const char* label;
    std::string value;
    std::string outName; // empty: no file at all
};

std::ostream& operator<<(std::ostream& out, const TFolderRenameCase& c) { return out << c.label; }

const TFolderRenameCase FolderRenameCases[] = {
    {"a folder part is dropped", "sub/ny.txt", "ny.txt"},
    {"parent steps are dropped", "../../ut.txt", "ut.txt"},
    {"a name that ends in a parent step gives no file", "sub/..", ""},
    {"a name that ends in a separator gives no file", "../../", ""},
};

class ZipRenameFolderTest : public testing::TestWithParam<TFolderRenameCase>
{
};

TEST_P(ZipRenameFolderTest, ExtractsOnlyTheLastPartIntoTheDestination)
{
    const TFolderRenameCase& c = GetParam();
    ZipRenameFixture f;
    TTempDir tree;
    // Deep enough that a followed "../../ut.txt" would land in one/ut.txt, still inside tree,
    // where the walk below finds it.
    const std::string dest = tree / "one/two/dest";
    f.Zip.SetDestDir(dest);
    f.Zip.SetSelected(0, true);
    f.Zip.SetFilename(0, c.value);
    EXPECT_EQ(f.Zip.UnZipSelected(), c.outName.empty() ? 0 : 1);

    std::vector<std::string> created;
    for (const auto& item : std::filesystem::recursive_directory_iterator(tree.Path())) {
        // Folders made for the destination itself are no concern; only files count.
        if (!item.is_directory()) {
            created.push_back(item.path().string());
        }
    }
    const std::vector<std::string> wanted =
        c.outName.empty() ? std::vector<std::string>{} : std::vector<std::string>{dest + "/" + c.outName};
    // Comparing the whole list also catches a stray file elsewhere in the tree. At most one file
    // is wanted, so the iteration order does not matter.
    EXPECT_EQ(created, wanted);
    if (!c.outName.empty()) {
        EXPECT_EQ(ReadFile(dest + "/" + c.outName), "first entry");
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ZipRenameFolderTest, testing::ValuesIn(FolderRenameCases));

TEST(ZipRenameIndexTest, IndexEqualToCountRaisesWithTheIndex)
{
    ZipRenameFixture f;
    try {
        // Count() is 2 here, so the valid indexes are 0 and 1 and the message names 2.
        f.Zip.SetFilename(f.Zip.Count(), "x.txt");
        ADD_FAILURE() << "no exception";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Index 2 is out of range");
    }
    EXPECT_THROW(f.Zip.SetPathname(-1, "dir"), EListError);
    // Both refused calls must leave the flag clear.
    EXPECT_FALSE(f.Zip.IsModified());
}

TEST(ZipRenameIndexTest, PathnameGetsItsFolderSeparator)
{
    ZipRenameFixture f;
    // Given without a separator: "docs" is kept as "docs/", so joining it with "notat.txt" gives
    // the full name.
    f.Zip.SetPathname(1, "docs");
    EXPECT_EQ(f.Zip.Pathname(1), "docs/");
    EXPECT_EQ(f.Zip.FullName(1), "docs/notat.txt");
    EXPECT_TRUE(f.Zip.IsModified());
}

} // namespace
