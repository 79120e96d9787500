// ZipEdgeCaseTest.cpp -- the writer's edge cases: left-out files, files that change size, the adopted directory.
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "WriterTestSupport.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

// Items are paths below the fixture's folder; "->" makes a symbolic link to a target that is not there.
struct TLeftOutCase
{
    const char* label;
    std::vector<std::pair<std::string, std::string>> files; // relative path, content
    std::vector<std::string> items;
    std::vector<std::pair<std::string, std::string>> entries; // name, content ("" for a folder)
};

std::ostream& operator<<(std::ostream& out, const TLeftOutCase& c) { return out << c.label; }

const TLeftOutCase LeftOutCases[] = {
    {"duplicate name by ASCII case: the first file wins",
     {{"d1/x.txt", "first"}, {"d2/X.TXT", "second"}},
     {"d1/x.txt", "d2/X.TXT"},
     {{"x.txt", "first"}}},
    {"names differing in the case of a Norwegian letter are two entries",
     {{"d1/æ.txt", "small"}, {"d2/Æ.txt", "capital"}},
     {"d1/æ.txt", "d2/Æ.txt"},
     {{"æ.txt", "small"}, {"Æ.txt", "capital"}}},
    {"a file that cannot be opened is left out",
     {{"a.txt", "aaa"}, {"b.txt", "bbb"}},
     {"a.txt", "gone->", "b.txt"},
     {{"a.txt", "aaa"}, {"b.txt", "bbb"}}},
    {"a missing file and a folder path without slash are left out",
     {{"a.txt", "aaa"}, {"sub/c.txt", "c"}},
     {"missing.txt", "sub", "a.txt"},
     {{"a.txt", "aaa"}}},
    {"a hidden file named on its own is packed", {{".secret", "s"}}, {".secret"}, {{".secret", "s"}}},
    {"a folder item becomes a folder entry",
     {{"sub/c.txt", "c"}, {"a.txt", "aaa"}},
     {"sub/", "a.txt"},
     {{"sub/", ""}, {"a.txt", "aaa"}}},
};

class ZipLeftOutTest : public testing::TestWithParam<TLeftOutCase>
{
};

TEST_P(ZipLeftOutTest, WritesOnlyUsableFiles)
{
    const TLeftOutCase& c = GetParam();
    TTempDir dir;
    for (const auto& [path, content] : c.files) {
        dir.Write("src/" + path, content);
    }
    std::vector<std::string> items;
    for (const std::string& item : c.items) {
        if (item.ends_with("->")) {
            const std::string link = dir / ("src/" + item.substr(0, item.size() - 2));
            ASSERT_EQ(symlink((dir / "nowhere").c_str(), link.c_str()), 0);
            items.push_back(link);
        } else {
            items.push_back(dir / ("src/" + item));
        }
    }
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(ZipFiles(archive, items), static_cast<int>(c.entries.size()));

    if (c.entries.empty()) {
        EXPECT_EQ(ReadFile(archive).size(), 22u); // the end record alone
        return;
    }
    std::vector<std::pair<std::string, std::string>> found;
    std::map<std::string, std::string> digests;
    for (const TEntryDump& e : DumpEntries(archive)) {
        found.emplace_back(e.Name, e.Name.ends_with('/') ? "" : e.Sha256);
        if (e.Name.ends_with('/')) {
            EXPECT_EQ(e.Method, 0u);
            EXPECT_EQ(e.Size, 0u);
            EXPECT_EQ(e.ExternalAttr, 0x10u);
        }
    }
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& [name, content] : c.entries) {
        wanted.emplace_back(name, name.ends_with('/') ? "" : Sha256Hex(content));
        digests[name] = Sha256Hex(content);
    }
    EXPECT_EQ(found, wanted);
    ExpectPeersAccept(archive, digests);
}

INSTANTIATE_TEST_SUITE_P(Items, ZipLeftOutTest, testing::ValuesIn(LeftOutCases));

bool TruncateTo(const std::string& path, off_t size) { return truncate(path.c_str(), size) == 0; }

TEST(ZipSizeChangeTest, FileThatShrinksWhileReadGivesWarningAndItsBytesRead)
{
    TTempDir dir;
    const std::string original = RandomBytes(4 << 20, 3);
    const std::string source = dir.Write("shrinking.bin", original);
    TPumpHook ui;
    ui.OnFirstPump = [&] { ASSERT_TRUE(TruncateTo(source, 1 << 20)); };
    platform::TScopedUserInterface use(ui);

    const std::string archive = dir / "out.zip";
    ASSERT_EQ(ZipFiles(archive, {source}), 1);

    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Text, "File size changed while it was being read");
    EXPECT_EQ(ui.Shown[0].Caption, source);
    EXPECT_EQ(ui.Shown[0].Flags, platform::MB_OK);
    const std::vector<TEntryDump> entries = DumpEntries(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Size, 1u << 20);
    ExpectPeersAccept(archive, {{"shrinking.bin", Sha256Hex(original.substr(0, 1 << 20))}});
}

// A file that starts just below 4 GiB gets the zip64 sizes in its first local header; when it then
// turns out small, the final header must still fill exactly the same bytes.
TEST(ZipSizeChangeTest, Zip64ReservationOfAFileThatShrinksBecomesPadding)
{
    TTempDir dir;
    const std::string source = dir / "sparse.bin";
    const int fd = open(source.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 0xFFFFFFFFll - (32ll << 20)), 0);
    close(fd);
    TPumpHook ui;
    ui.OnFirstPump = [&] { ASSERT_TRUE(TruncateTo(source, 1 << 20)); };
    platform::TScopedUserInterface use(ui);

    // Stored, so that the first write (and pump) comes after 32 KiB of zeros, not after many MiB.
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(ZipFiles(archive, {source}, [](TZip& zip) { zip.SetPackLevel(0); }), 1);

    EXPECT_EQ(ui.Shown.size(), 1u);
    const std::string bytes = ReadFile(archive);
    ASSERT_GT(bytes.size(), 64u);
    const auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    const unsigned nameLength = u16(26);
    EXPECT_EQ(nameLength, 10u);
    EXPECT_EQ(u16(28), 20u);                  // the room of the zip64 sizes, now a padding block
    EXPECT_EQ(u16(30 + nameLength), 0xA220u); // the growth hint block, which readers skip
    EXPECT_EQ(u16(32 + nameLength), 16u);
    EXPECT_EQ(u16(4), 20u); // no zip64 block left, so no zip64 version either
    ExpectPeersAccept(archive, {{"sparse.bin", Sha256Hex(std::string(1 << 20, '\0'))}});
}

TEST(ZipResultTest, TheWrittenArchiveBecomesTheDirectoryAndTheListIsEmptied)
{
    TTempDir dir;
    const std::string a = dir.Write("a.txt", "alpha");
    const std::string b = dir.Write("b.txt", "beta beta");
    TZip zip;
    zip.SetZipName(dir / "out.zip");
    zip.SetFilesList({a, b});
    ASSERT_EQ(zip.Zip(), 2);
    EXPECT_TRUE(zip.FilesList().empty());
    ASSERT_EQ(zip.Count(), 2);
    EXPECT_EQ(zip.Filename(0), "a.txt");
    EXPECT_EQ(zip.Filename(1), "b.txt");
    EXPECT_EQ(zip.UnCompressedSize(1), 9u);
    EXPECT_FALSE(zip.Busy());
    // The adopted directory is the file's: a check reads nothing new and finds it sound.
    EXPECT_TRUE(zip.CheckArchive());
}

// Names in the OEM code page with a Unicode Path block, and in UTF-8: the adopted directory
// names each entry as its local header does.
TEST(ZipResultTest, TheAdoptedDirectoryAgreesWithTheLocalNames)
{
    TTempDir dir;
    const std::string oem = dir.Write("rapport \xC3\xA6\xC3\xB8\xC3\xA5.txt", "alpha");
    const std::string utf8 = dir.Write("\xE2\x82\xAC-kvittering.txt", "beta");
    TZip zip;
    zip.SetZipName(dir / "out.zip");
    zip.SetFilesList({oem, utf8});
    ASSERT_EQ(zip.Zip(), 2);
    EXPECT_TRUE(zip.CheckArchive());
}

TEST(ZipResultTest, AnExistingArchiveIsRefusedAndKept)
{
    TTempDir dir;
    const std::string a = dir.Write("a.txt", "alpha");
    const std::string archive = dir.Write("out.zip", "not mine to overwrite");
    TZip zip;
    zip.SetZipName(archive);
    zip.SetFilesList({a});
    EXPECT_THROW(zip.Zip(), platform::EFOpenError);
    EXPECT_TRUE(zip.FilesList().empty());
    EXPECT_EQ(ReadFile(archive), "not mine to overwrite");
    EXPECT_FALSE(zip.Busy());
}

TEST(ZipResultTest, AnEmptyZipNameDoesNothing)
{
    TTempDir dir;
    TZip zip;
    zip.SetZipName("  ");
    zip.SetFilesList({dir.Write("a.txt", "alpha")});
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_EQ(zip.FilesList().size(), 1u);
}

} // namespace

namespace {

// A file named for the archive that it does not hold whole: the writer tells which, and why.
struct TMissedCase
{
    const char* label;
    // Makes the item below the folder and answers its path; may skip.
    std::function<std::string(TTempDir&)> make;
    TMissReason reason;
    int error = 0;
};

std::ostream& operator<<(std::ostream& out, const TMissedCase& c) { return out << c.label; }

std::string MissingFile(TTempDir& dir) { return dir / "missing.txt"; }

std::string DanglingLink(TTempDir& dir)
{
    const std::string link = dir / "dangling.txt";
    EXPECT_EQ(symlink((dir / "nowhere").c_str(), link.c_str()), 0);
    return link;
}

std::string Folder(TTempDir& dir) { return dir.Mkdir("folder"); }

std::string Fifo(TTempDir& dir)
{
    const std::string fifo = dir / "pipe";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    return fifo;
}

std::string NoReadFile(TTempDir& dir)
{
    const std::string file = dir.Write("noread.txt", "secret");
    EXPECT_EQ(chmod(file.c_str(), 0), 0);
    return file;
}

const TMissedCase MissedCases[] = {
    {"a missing file", MissingFile, TMissReason::Missing, 0},
    {"a dangling link", DanglingLink, TMissReason::Missing, ENOENT},
    {"a folder named as a file", Folder, TMissReason::NotAFile, 0},
    {"a FIFO", Fifo, TMissReason::NotAFile, 0},
    {"a file the user cannot read", NoReadFile, TMissReason::Unreadable, EACCES},
};

class ZipMissedTest : public testing::TestWithParam<TMissedCase>
{
};

TEST_P(ZipMissedTest, NamesTheFileAndItsReasonBesideThePackedOnes)
{
    const TMissedCase& c = GetParam();
    if (c.reason == TMissReason::Unreadable && geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    TTempDir dir;
    const std::string before = dir.Write("before.txt", "b");
    const std::string missed = c.make(dir);
    const std::string after = dir.Write(".after", "a");
    TZip zip;
    zip.SetZipName(dir / "out.zip");
    zip.SetFilesList({before, missed, after});
    EXPECT_EQ(zip.Zip(), 2); // the hidden file, named on its own, is packed

    ASSERT_EQ(zip.MissedFiles().size(), 1u);
    EXPECT_EQ(zip.MissedFiles()[0].Source, missed);
    EXPECT_EQ(zip.MissedFiles()[0].Reason, c.reason);
    EXPECT_EQ(zip.MissedFiles()[0].Error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Items, ZipMissedTest, testing::ValuesIn(MissedCases));

TEST(ZipMissedTest, AFileThatShrinksWhileReadIsMissedAndTheNextZipStartsClean)
{
    TTempDir dir;
    const std::string source = dir.Write("shrinking.bin", RandomBytes(4 << 20, 5));
    TPumpHook ui;
    ui.OnFirstPump = [&] { ASSERT_TRUE(TruncateTo(source, 1 << 20)); };
    platform::TScopedUserInterface use(ui);
    TZip zip;
    zip.SetZipName(dir / "out.zip");
    zip.SetFilesList({source});
    ASSERT_EQ(zip.Zip(), 1);
    ASSERT_EQ(zip.MissedFiles().size(), 1u);
    EXPECT_EQ(zip.MissedFiles()[0].Reason, TMissReason::Changed);
    EXPECT_EQ(zip.MissedFiles()[0].Source, source);

    zip.SetZipName(dir / "second.zip");
    zip.SetFilesList({dir.Write("steady.txt", "s")});
    ASSERT_EQ(zip.Zip(), 1);
    EXPECT_TRUE(zip.MissedFiles().empty());
}

} // namespace
