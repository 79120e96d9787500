// NamelessFileTest.cpp -- files made without a name in a folder (O_TMPFILE) and linked under one: a
// taken name is refused as RENAME_NOREPLACE refuses it, and the switch to the named road works.
#include "platform/DirectoryHandle.h"

#include "support/TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::ReadFile;
using testing_support::TTempDir;

namespace {

// Checks files that TDirectoryHandle makes without a name and later links under one. The fixture
// opens such a file and writes its content, and each test then links it, has it refused or closes
// it. Names counts the folder's entries, which shows whether a file is visible yet. The last test
// stands outside the fixture because it turns the nameless way off.
int Names(const std::string& folder)
{
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

class NamelessFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A switch left in the environment would make every test here skip.
        unsetenv("LARKOT_NO_TMPFILE");
        FFd = FFolder.CreateAnonymous(0600);
        if (FFd < 0) {
            // Not every file system supports O_TMPFILE, so its absence is no failure.
            GTEST_SKIP() << "no O_TMPFILE on this file system: " << std::strerror(errno);
        }
        ASSERT_EQ(write(FFd, "inhold", 6), 6);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, when there is no descriptor to close.
        if (FFd >= 0) {
            close(FFd);
        }
    }

    TTempDir FDir;
    // Opened from FDir's path, so FDir must be declared, and thereby built, before it.
    platform::TDirectoryHandle FFolder{FDir.Path()};
    int FFd = -1;
};

TEST_F(NamelessFileTest, HasNoNameUntilLinkedThenHasItsContentAndMode)
{
    EXPECT_EQ(Names(FDir.Path()), 0);
    EXPECT_TRUE(testing_support::HasNamelessFile(FDir.Path()));
    ASSERT_TRUE(FFolder.LinkAnonymous(FFd, "rapport.docx")) << std::strerror(errno);
    EXPECT_EQ(ReadFile(FDir / "rapport.docx"), "inhold");
    struct stat st;
    ASSERT_EQ(lstat((FDir / "rapport.docx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Linking raises the link count from 0 to 1: the file itself got the name, not a copy.
    EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(NamelessFileTest, TakenNameIsRefusedWithEexistAndLeftAsItWas)
{
    FDir.Write("taken.txt", "eldre");
    // A dangling link still takes its name, although nothing stands at its target.
    ASSERT_EQ(symlink("/nowhere", (FDir / "link").c_str()), 0);
    for (const char* name : {"taken.txt", "link"}) {
        errno = 0;
        EXPECT_FALSE(FFolder.LinkAnonymous(FFd, name)) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_EQ(ReadFile(FDir / "taken.txt"), "eldre");
    std::string name;
    // The refusals have not used up the file: the same descriptor can still be linked under
    // another name.
    ASSERT_TRUE(FFolder.LinkAnonymousUnique(FFd, ".larkot-x-", ".part", name));
    EXPECT_TRUE(name.starts_with(".larkot-x-") && name.ends_with(".part")) << name;
    EXPECT_EQ(ReadFile(FDir / name), "inhold");
}

TEST_F(NamelessFileTest, ClosedUnlinkedItLeavesNothing)
{
    close(FFd);
    // Keeps TearDown from closing the same descriptor number twice.
    FFd = -1;
    EXPECT_EQ(Names(FDir.Path()), 0);
    EXPECT_FALSE(testing_support::HasNamelessFile(FDir.Path()));
}

TEST(NamelessFileSwitch, LarkotNoTmpfileTakesTheNamedRoad)
{
    TTempDir dir;
    platform::TDirectoryHandle folder(dir.Path());
    setenv("LARKOT_NO_TMPFILE", "1", 1);
    errno = 0;
    EXPECT_EQ(folder.CreateAnonymous(0600), -1);
    // The same errno that the kernel gives where a file system has no O_TMPFILE.
    EXPECT_EQ(errno, EOPNOTSUPP);
    unsetenv("LARKOT_NO_TMPFILE");
}

} // namespace
