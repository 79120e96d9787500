// PackageNamesTest.cpp -- list splitting, entry name parts and temporary names.
#include "package/PackageOperations.h"
#include "package/TTempArchive.h"

#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/TempFolder.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks name handling: splitting lists, taking a bare name from a path, and reserving temporary
// archive names. The split cases sit in a table that a parameterised suite runs one by one, while
// the other tests call the functions directly. The temporary file tests point TMPDIR, and the last
// one XDG_RUNTIME_DIR too, at throwaway folders. These variables belong to the whole process, so
// each test unsets them once its calls are done.
struct TSplitCase
{
    const char* source;
    const char* delimiter;
    std::vector<std::string> items;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const TSplitCase& c)
{
    return os << '"' << c.source << "\" by \"" << c.delimiter << '"';
}

class SplitTest : public testing::TestWithParam<TSplitCase>
{
};

TEST_P(SplitTest, GivesTheItems) { EXPECT_EQ(Split(GetParam().source, GetParam().delimiter), GetParam().items); }

const TSplitCase SplitCases[] = {
    {"a;b", ";", {"a", "b"}},
    {";a", ";", {"", "a"}},
    {"a;;b", ";", {"a", "", "b"}},
    {"a;", ";", {"a"}},
    {"", ";", {}},
    {"/x/a b.txt", ";", {"/x/a b.txt"}},
    {"a;b::c:", "::", {"a;b", "c:"}},
};
INSTANTIATE_TEST_SUITE_P(Items, SplitTest, testing::ValuesIn(SplitCases));

TEST(ExtractFileNameEX, DropsFolderAndLastExtension)
{
    EXPECT_EQ(ExtractFileNameEX("rapport.docx"), "rapport");
    EXPECT_EQ(ExtractFileNameEX("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(ExtractFileNameEX("README"), "README");
    // The leading point is also the last one, so the whole name counts as extension and nothing is
    // left.
    EXPECT_EQ(ExtractFileNameEX(".profile"), "");
    // The point in the folder "a.b" must not be taken for the start of an extension.
    EXPECT_EQ(ExtractFileNameEX("/home/a.b/README"), "README");
}

TEST(GetTempFile, ExtensionWithAndWithoutPointAndAReservationFileEach)
{
    testing_support::TTempDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    const std::string folder = platform::PrivateTempFolder();
    const TTempName bareTemp = GetTempFile("zip");
    const TTempName dottedTemp = GetTempFile(".zip");
    const std::string& bare = bareTemp.Path;
    const std::string& dotted = dottedTemp.Path;
    unsetenv("TMPDIR");

    EXPECT_EQ(platform::ExtractFilePath(bare), folder);
    const std::string bareName = platform::ExtractFileName(bare);
    const std::string dottedName = platform::ExtractFileName(dotted);
    EXPECT_EQ(bareName.front(), '~');
    EXPECT_EQ(bareName.substr(bareName.size() - 3), "zip");
    EXPECT_NE(bareName.substr(bareName.size() - 4), ".zip");
    EXPECT_EQ(dottedName.substr(dottedName.size() - 4), ".zip");
    EXPECT_FALSE(platform::PathExists(bare));
    EXPECT_FALSE(platform::PathExists(dotted));
    EXPECT_EQ(bareTemp.Reservation->Path(), bare.substr(0, bare.size() - 3) + ".tmp");
    EXPECT_EQ(dottedTemp.Reservation->Path(), dotted.substr(0, dotted.size() - 4) + ".tmp");
    EXPECT_TRUE(platform::FileExists(bareTemp.Reservation->Path()));
    EXPECT_TRUE(platform::FileExists(dottedTemp.Reservation->Path()));

    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

} // namespace

namespace {

// A killed operation leaves its plaintext archive behind; the next operation removes it, but
// never the archive of an operation that is still running (its reservation file is locked). A
// large archive can have gone to the $TMPDIR folder while the runtime folder serves: both are swept.
TEST(TempArchive, NextOperationRemovesWhatAKilledOneLeft)
{
    testing_support::TTempDir dir;
    testing_support::TTempDir runtime;
    chmod(runtime.Path().c_str(), 0700);
    setenv("TMPDIR", dir.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const std::string folder = platform::PrivateTempFolder(UINT64_MAX / 2);
    const std::string runtimeFolder = platform::PrivateTempFolder();
    ASSERT_NE(folder, runtimeFolder);
    testing_support::WriteFile(runtimeFolder + "~AAAA.tmp", "");
    testing_support::WriteFile(runtimeFolder + "~AAAA.zip", "plaintext");
    testing_support::WriteFile(folder + "~DEAD.tmp", "");
    testing_support::WriteFile(folder + "~DEAD.zip", "plaintext");
    testing_support::WriteFile(folder + ".~DEAD.zip.0123ABCD.part", "plaintext");
    testing_support::WriteFile(folder + "~BEEFzip", "plaintext");
    testing_support::WriteFile(folder + "~BEEF.tmp", "");
    testing_support::WriteFile(folder + "~LIVE.tmp", "");
    testing_support::WriteFile(folder + "~LIVE.zip", "still in use");
    const int live = open((folder + "~LIVE.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    // flock locks belong to the open file description, so the sweep must run in another process
    // for the live lock to count, as it does between two real operations.
    const pid_t child = fork();
    if (child == 0) {
        {
            TTempArchive archive(".zip");
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(live);
    unsetenv("TMPDIR");
    unsetenv("XDG_RUNTIME_DIR");

    EXPECT_FALSE(platform::PathExists(runtimeFolder + "~AAAA.zip"));
    EXPECT_FALSE(platform::PathExists(folder + "~DEAD.zip"));
    EXPECT_FALSE(platform::PathExists(folder + ".~DEAD.zip.0123ABCD.part"));
    EXPECT_FALSE(platform::PathExists(folder + "~BEEFzip"));
    // Nothing was noted in it: the reservation of the killed run goes too.
    EXPECT_FALSE(platform::PathExists(folder + "~DEAD.tmp"));
    EXPECT_TRUE(platform::PathExists(folder + "~LIVE.tmp"));
    EXPECT_EQ(testing_support::ReadFile(folder + "~LIVE.zip"), "still in use");
}

} // namespace
