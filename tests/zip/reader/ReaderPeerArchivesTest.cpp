// ReaderPeerArchivesTest.cpp -- archives written by zip, 7zz and Python's zipfile read with the values zipinfo
// reports, and extract to the bytes unzip extracts, with the entries' DOS dates and read-only bits.
#include "platform/Clock.h"
#include "platform/FileAttributes.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/ReaderTestSupport.h"
#include "zip/reader/TUnZip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>

using namespace testing_support;
using namespace reader_test;

namespace {

// Packs one small source tree with several archivers and holds TUnZip's results against other
// tools. SetUp writes and dates the tree, then calls the Make function of the current parameter,
// which leaves the archive at FArchive. One test compares the directory read from it with parsed
// zipinfo output; the other extracts it and compares contents with unzip's, then dates and modes
// with the archive's own entries. The tree has to be dated before Make runs, since the archives
// record those times. The last test stands apart and reads an archive of 66000 entries.
struct TPeerCase
{
    // Becomes the tail of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* Name;
    // Builds `archive` from the files in `src` (a.txt read-only, b.bin random, c.txt text, empty.txt,
    // sub/d.txt).
    void (*Make)(const std::string& src, const std::string& archive);
};

void PrintTo(const TPeerCase& c, std::ostream* os) { *os << c.Name; }

// Every source is dated 4 March 2021 05:06:08, a day and a month of one digit each, so that the dates
// compared below never come from the calendar of the day the suite runs.
void SetSourceDate(const std::string& path)
{
    // The seconds are even because a DOS time counts in steps of two: 8 survives the round trip, 7
    // could not.
    const time_t when = std::chrono::system_clock::to_time_t(platform::LocalTime(2021, 3, 4, 5, 6, 8));
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The shell receives dir as $0 and the command as "$@", so paths with spaces need no quoting.
// Because of exec, the exit code checked is the tool's own. A failed ASSERT returns from this
// helper only, and the caller runs on.
void RunIn(const std::string& dir, const std::vector<std::string>& argv, const std::string& input = "")
{
    std::vector<std::string> full = {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir};
    full.insert(full.end(), argv.begin(), argv.end());
    const TCommandResult r = Run(full, input);
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
}

const TPeerCase PeerCases[] = {
    {"zip",
     [](const std::string& src, const std::string& a) {
         RunIn(src, {"zip", "-q", "-r", a, "."});
     }},
    {"zip_level9_descriptors",
     [](const std::string& src, const std::string& a) {
         // -fd makes zip put a data descriptor, with the CRC and sizes, after the entry's data.
         RunIn(src, {"zip", "-q", "-9", "-fd", "-r", a, "."});
     }},
    {"zip_stored",
     [](const std::string& src, const std::string& a) {
         RunIn(src, {"zip", "-q", "-0", "-r", a, "."});
     }},
    {"zip_streamed_stdin",
     [](const std::string& src, const std::string& a) {
         // zip dates a streamed entry by what its standard input is: here the dated c.txt itself.
         const TCommandResult r = Run({"sh", "-c", "exec zip -q - - <\"$0\"", src + "/c.txt"});
         ASSERT_EQ(r.ExitCode, 0);
         // The archive is what zip wrote to standard output; its single entry is named "-".
         WriteFile(a, r.Output);
     }},
    {"7zz",
     [](const std::string& src, const std::string& a) {
         RunIn(src, {"7zz", "a", "-tzip", "-bd", a, "."});
     }},
    {"python_deflated",
     [](const std::string& src, const std::string& a) {
         // src is pasted into a single-quoted Python literal, so it must hold no quote or
         // backslash. Only the five files are named, so this archive has no folder entry, unlike
         // those of zip -r.
         MakePyZip(a, "os.chdir('" + src +
                          "')\n"
                          "for n in ['a.txt','b.bin','c.txt','empty.txt','sub/d.txt']:\n"
                          "    z.write(n, compress_type=zipfile.ZIP_DEFLATED)\n");
     }},
    {"python_stored_comment",
     [](const std::string& src, const std::string& a) {
         // The comment is 16 bytes taken 100 times, so the end record lies 1600 bytes further from
         // the end of the file than without one.
         MakePyZip(a, "os.chdir('" + src +
                          "')\n"
                          "z.comment = b'archive comment ' * 100\n"
                          "for n in ['a.txt','b.bin','c.txt','empty.txt','sub/d.txt']:\n"
                          "    z.write(n, compress_type=zipfile.ZIP_STORED)\n");
     }},
    {"python_force_zip64",
     [](const std::string& src, const std::string& a) {
         MakePyZip(a, "os.chdir('" + src +
                          "')\n"
                          "for n in ['a.txt','b.bin','c.txt','empty.txt','sub/d.txt']:\n"
                          "    i = zipfile.ZipInfo.from_file(n)\n"
                          "    i.compress_type = zipfile.ZIP_DEFLATED\n"
                          "    with open(n, 'rb') as f, z.open(i, 'w', force_zip64=True) as w:\n"
                          "        w.write(f.read())\n");
     }},
};

class PeerArchive : public testing::TestWithParam<TPeerCase>
{
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so a body can count
        // on a built archive.
        for (const char* tool : {"zip", "unzip", "zipinfo", "7zz", "python3"}) {
            if (!HaveProgram(tool)) {
                GTEST_SKIP() << tool << " is missing";
            }
        }
        FSrc = FTemp.Mkdir("src");
        FTemp.Write("src/a.txt", "read-only text\n");
        chmod((FSrc + "/a.txt").c_str(), 0444);
        FTemp.Write("src/b.bin", RandomBytes(200000, 7));
        std::string text;
        for (int i = 0; i < 4000; ++i) {
            text += "line " + std::to_string(i) + " of some ordinary text\n";
        }
        FTemp.Write("src/c.txt", text);
        FTemp.Write("src/empty.txt", "");
        FTemp.Write("src/sub/d.txt", "in a folder\n");
        // Dates are set after the last write, because creating a file also changes its folder's
        // modification time. The owner may still date a.txt although it is read-only by now.
        for (const char* name : {"a.txt", "b.bin", "c.txt", "empty.txt", "sub/d.txt", "sub", "."}) {
            SetSourceDate(FSrc + "/" + name);
        }
        // The archive lies beside src, not in it; otherwise the tools that pack "." could meet
        // their own output.
        FArchive = FTemp / "peer.zip";
        GetParam().Make(FSrc, FArchive);
    }

    TTempDir FTemp;
    std::string FSrc;
    std::string FArchive;
    platform::TRecordingUserInterface FUi;
    // Refers to FUi, so it must be declared after it: built later, destroyed earlier.
    platform::TScopedUserInterface FUse{FUi};
};

TEST_P(PeerArchive, ReadZipGivesWhatZipinfoReports)
{
    const std::vector<TZipinfoEntry> expected = Zipinfo(FArchive);
    TUnZip zip;
    zip.SetZipName(FArchive);
    zip.ReadZip();
    // Zipinfo() returns an empty list when the tool fails, and without this line two empty
    // directories would count as equal.
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(zip.Count(), static_cast<int>(expected.size()));
    EXPECT_FALSE(zip.ImproperZip());
    for (int i = 0; i < zip.Count(); ++i) {
        const TZipinfoEntry& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(zip.FullName(i), e.Name);
        EXPECT_EQ(zip.Crc(i), e.Crc);
        EXPECT_EQ(zip.CompressedSize(i), e.CompressedSize);
        EXPECT_EQ(zip.UnCompressedSize(i), e.UncompressedSize);
        // zipinfo shows the Unix mode and the low byte of the MS-DOS word.
        EXPECT_EQ(zip.ExternalFileAttributes(i) & 0xFFFF00FF, e.ExternalAttributes);
        EXPECT_EQ(ZipinfoDate(std::chrono::system_clock::to_time_t(zip.DateTime(i))), e.DosDateTime);
    }
}

TEST_P(PeerArchive, UnZipGivesTheBytesUnzipGivesWithDateAndReadOnlyBit)
{
    const std::string byUnzip = FTemp.Mkdir("unzip");
    // -j drops the folder paths, because the files are looked for directly under the destination
    // below. Exit code 1 is accepted since unzip uses it for warnings.
    const TCommandResult r = testing_support::Run({"unzip", "-q", "-j", "-o", FArchive, "-d", byUnzip});
    ASSERT_LE(r.ExitCode, 1) << r.Error;
    const std::string ours = FTemp / "ours";

    TUnZip zip;
    zip.SetZipName(FArchive);
    zip.SetDestDir(ours);
    zip.SetDoAll(true);
    const int n = zip.UnZip();
    EXPECT_EQ(n, zip.Count()) << "every entry, folders included, is counted";

    std::map<std::string, std::string> want;
    for (const auto& [path, digest] : SnapshotTree(byUnzip)) {
        // The first 64 characters are the SHA-256 in hex. What is cut off is the mode, such as "
        // mode 420" for 0644; modes are checked entry by entry further down.
        want[path] = digest.substr(0, 64);
    }
    std::map<std::string, std::string> got;
    for (const auto& [path, digest] : SnapshotTree(ours)) {
        got[path] = digest.substr(0, 64);
    }
    EXPECT_EQ(got, want);

    for (int i = 0; i < zip.Count(); ++i) {
        if (zip.Filename(i).empty()) {
            continue;
        }
        SCOPED_TRACE(zip.FullName(i));
        const std::string out = ours + "/" + zip.Filename(i);
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, std::chrono::system_clock::to_time_t(zip.DateTime(i)));
        // A Unix host's permission bits are kept (as unzip keeps them); else the read-only bit counts.
        const uint32_t unixMode = zip.ExternalFileAttributes(i) >> 16;
        // For an upper half of 0100444 the mask leaves 0444, and the file must have exactly that.
        // The file's side is masked with 07777, so a stray setuid or sticky bit fails the test
        // too.
        if ((unixMode & 0777) != 0) {
            EXPECT_EQ(st.st_mode & 07777, unixMode & 0777);
        } else {
            EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (zip.ExternalFileAttributes(i) & platform::faReadOnly) != 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerArchive, testing::ValuesIn(PeerCases),
                         [](const testing::TestParamInfo<TPeerCase>& info) { return std::string(info.param.Name); });

// The classic end record counts entries in 16 bits. A reader that took only the low 16 bits of
// 66000 would find 464, so the full count has to come from the ZIP64 record.
TEST(PeerArchiveMany, PythonArchiveWithMoreThan65535EntriesReadsWhole)
{
    TTempDir temp;
    const std::string archive = temp / "many.zip";
    MakePyZip(archive, "for i in range(66000):\n"
                       "    z.writestr('f%05d.txt' % i, str(i), compress_type=zipfile.ZIP_STORED)\n");
    const TCommandResult list = testing_support::Run({"zipinfo", "-1", archive});
    ASSERT_EQ(list.ExitCode, 0);
    TUnZip zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    ASSERT_EQ(zip.Count(), 66000);
    EXPECT_FALSE(zip.ImproperZip());
    std::string names;
    for (int i = 0; i < zip.Count(); ++i) {
        names += zip.FullName(i) + "\n";
    }
    EXPECT_EQ(names, list.Output);
    EXPECT_EQ(zip.UnCompressedSize(65999), 5u);
}

} // namespace
