// FolderAccessTest.cpp -- the write-access probe on real folders.
#include "app/THoved.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::TTempDir;

// Sorted because directory_iterator gives no fixed order; hidden entries are included, the
// contents of subfolders are not.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Root writes through permission bits, so as root the probe runs as the nobody user.
bool ProbeAs(uid_t uid, const std::string& folder)
{
    const int answer =
        testing_support::RunAsUser(uid, [&folder] { return THoved::WriteAccessToFolder(folder) ? 1 : 0; });
    // Only 0 and 1 are answers of the probe. Anything else is reported as a failure of its own, as
    // a bare false would let the read-only check pass without a probe having run.
    if (answer < 0 || answer > 1) {
        ADD_FAILURE() << "the probe as uid " << uid << " did not run";
        return false;
    }
    return answer == 1;
}

// The folder is listed after both calls, so a probe file left by either of them would show.
TEST(WriteAccessToFolder, WritableFolderAnswersTrueAndKeepsNothing)
{
    TTempDir dir;
    EXPECT_TRUE(THoved::WriteAccessToFolder(dir.Path()));
    EXPECT_TRUE(THoved::WriteAccessToFolder(dir.Path() + "/")); // taken as given: "//asdf.asdf" is the same file
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(WriteAccessToFolder, MissingFolderAnswersFalse)
{
    TTempDir dir;
    EXPECT_FALSE(THoved::WriteAccessToFolder(dir / "gone"));
    // A plain file in the folder's place: no file can be created beneath it.
    EXPECT_FALSE(THoved::WriteAccessToFolder(dir.Write("a-file", "x")));
    // The probe must not create the folder it asks about.
    EXPECT_FALSE(platform::PathExists(dir / "gone"));
}

TEST(WriteAccessToFolder, ReadOnlyFolderAnswersFalse)
{
    TTempDir dir;
    const std::string folder = dir.Mkdir("readonly");
    const std::string open = dir.Mkdir("open");
    // Another user must be able to reach both folders for the comparison to mean anything.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // 0555 still lets the user list and enter the folder, only not create files in it; its twin
    // gets 0777.
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const uid_t user = testing_support::UnprivilegedUser();

    // The control: once the open folder answers true for the same user, the false below can only
    // come from the folder's mode.
    EXPECT_TRUE(ProbeAs(user, open)) << "the parent folders are not open to uid " << user;
    EXPECT_FALSE(ProbeAs(user, folder));
    EXPECT_TRUE(Names(folder).empty());
    EXPECT_TRUE(Names(open).empty());
}

// The name the probe uses is already taken by a user's file. The answer must still be true, with
// that file untouched.
TEST(WriteAccessToFolder, ExistingProbeNameIsLeftUnchanged)
{
    TTempDir dir;
    const std::string content = "the user's own file\r\nwith two lines\n";
    const std::string own = dir.Write("asdf.asdf", content);
    ASSERT_EQ(chmod(own.c_str(), 0644), 0);
    struct stat before = {};
    ASSERT_EQ(stat(own.c_str(), &before), 0);

    EXPECT_TRUE(THoved::WriteAccessToFolder(dir.Path()));

    struct stat after = {};
    ASSERT_EQ(stat(own.c_str(), &after), 0);
    EXPECT_EQ(testing_support::ReadFile(own), content);
    // The same content is not enough: a file deleted and written again could get a new inode, and
    // one rewritten in place a new modification time, which is why it is compared down to the
    // nanosecond.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"asdf.asdf"});
}

// Two links are tried: one to an existing file, which a followed link could overwrite, and one to
// a missing file, which it could create.
TEST(WriteAccessToFolder, LinkAtTheProbeNameIsNotFollowed)
{
    TTempDir dir;
    const std::string target = dir.Write("elsewhere/target.txt", "keep me");
    const std::string folder = dir.Mkdir("folder");
    ASSERT_EQ(symlink(target.c_str(), (folder + "/asdf.asdf").c_str()), 0);
    ASSERT_EQ(symlink((dir / "elsewhere/not-there").c_str(), (dir / "elsewhere/dangling").c_str()), 0);
    const std::string dangling = dir.Mkdir("dangling");
    // Opening a dangling link for creation normally makes the file it points to, so the absence of
    // created-through-link shows that the link was not followed.
    ASSERT_EQ(symlink((dir / "elsewhere/created-through-link").c_str(), (dangling + "/asdf.asdf").c_str()), 0);

    EXPECT_TRUE(THoved::WriteAccessToFolder(folder));
    EXPECT_TRUE(THoved::WriteAccessToFolder(dangling));
    EXPECT_EQ(testing_support::ReadFile(target), "keep me");
    // The link itself has to survive too; a probe that cleaned up by name alone would have removed
    // it.
    EXPECT_TRUE(platform::IsSymlink(folder + "/asdf.asdf"));
    EXPECT_FALSE(platform::PathExists(dir / "elsewhere/created-through-link"));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"asdf.asdf"});
}

} // namespace
