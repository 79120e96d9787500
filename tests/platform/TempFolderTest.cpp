// TempFolderTest.cpp -- the private temporary folder: the session's runtime folder when it is fit,
// and a fresh folder of our own when someone else took the usual name.
#include "platform/TempFolder.h"

#include "platform/Files.h"
#include "platform/PathParts.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TTempDir;

class TempFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TMPDIR", FTmp.Path().c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        unsetenv("XDG_RUNTIME_DIR");
    }

    // The folder is ours, a real folder, 0700, and takes a new file.
    static void ExpectUsable(const std::string& folder)
    {
        struct stat st;
        ASSERT_EQ(lstat(platform::ExcludeTrailingPathDelimiter(folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const std::string probe = platform::IncludeTrailingPathDelimiter(folder) + "~probe.tmp";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << probe;
        if (fd >= 0) {
            close(fd); // the file stays: the folder is in use
        }
    }

    TTempDir FTmp;
    const std::string FUsual = "zervalarkot-" + std::to_string(getuid());
};

TEST_F(TempFolder, RuntimeFolderIsUsedWhenItIsTheUsersAndPrivate)
{
    TTempDir runtime;
    chmod(runtime.Path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    const std::string folder = platform::PrivateTempFolder();
    EXPECT_EQ(folder, runtime / "zervalarkot/");
    ExpectUsable(folder);

    // Open to others, it is not the user's private place: the usual name serves.
    chmod(runtime.Path().c_str(), 0755);
    EXPECT_EQ(platform::PrivateTempFolder(), FTmp / FUsual + "/");
}

// The runtime folder is a RAM disk of a tenth of the memory: an archive it cannot hold with room
// to spare goes to the usual folder under $TMPDIR. Both are where a killed run may have left files.
TEST_F(TempFolder, RuntimeFolderServesWhatItHasRoomFor)
{
    TTempDir runtime;
    chmod(runtime.Path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    EXPECT_EQ(platform::PrivateTempFolders(), std::vector<std::string>{}) << "nothing is made by looking";
    EXPECT_EQ(platform::PrivateTempFolder(), runtime / "zervalarkot/");
    EXPECT_EQ(platform::PrivateTempFolder(1 << 20), runtime / "zervalarkot/");
    const std::string large = platform::PrivateTempFolder(UINT64_MAX / 2);
    EXPECT_EQ(large, FTmp / FUsual + "/");
    ExpectUsable(large);
    EXPECT_EQ(platform::PrivateTempFolders(), (std::vector<std::string>{runtime / "zervalarkot/", large}));
}

// A start without XDG_RUNTIME_DIR (su, sudo, cron) or with another still looks in the session's
// usual runtime folder, where a run of the session may have been killed; the same folder named
// both ways is listed once.
TEST_F(TempFolder, SessionRuntimeFolderIsLookedAtWithoutTheVariable)
{
    TTempDir sessions;
    const platform::TScopedSessionRuntimeRoot root(sessions.Path());
    const std::string session = sessions.Mkdir(std::to_string(getuid()));
    chmod(session.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
    const std::string used = platform::PrivateTempFolder();
    EXPECT_EQ(used, session + "/zervalarkot/");
    EXPECT_EQ(platform::PrivateTempFolders(), std::vector<std::string>{used});
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::PrivateTempFolders(), std::vector<std::string>{used});
    TTempDir other;
    chmod(other.Path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", other.Path().c_str(), 1);
    EXPECT_EQ(platform::PrivateTempFolders(), std::vector<std::string>{used});
    // Open to others, the session's folder is no private place of the user's, and is left alone.
    chmod(session.c_str(), 0755);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::PrivateTempFolders(), std::vector<std::string>{});
}

TEST_F(TempFolder, TakenUsualNameLeadsToAFreshPrivateFolder)
{
    const bool root = geteuid() == 0;
    struct TCase
    {
        const char* Label;
        std::function<void(const std::string&)> Take;
    };
    TTempDir elsewhere;
    const TCase cases[] = {
        {"link_to_a_folder", [&](const std::string& p) { ASSERT_EQ(symlink(elsewhere.Path().c_str(), p.c_str()), 0); }},
        {"file", [](const std::string& p) { testing_support::WriteFile(p, "mine"); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"another_users_folder",
         [root](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
             if (root) {
                 ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        if (std::string(c.Label) == "another_users_folder" && !root) {
            continue; // only root can give a folder away
        }
        const std::string tmp = FTmp.Mkdir(c.Label);
        setenv("TMPDIR", tmp.c_str(), 1);
        const std::string usual = tmp + "/" + FUsual;
        c.Take(usual);
        const std::string folder = platform::PrivateTempFolder();
        EXPECT_EQ(folder.rfind(usual + "-", 0), 0u) << folder;
        ExpectUsable(folder);
        EXPECT_EQ(platform::PrivateTempFolder(), folder) << "the same fresh folder for the rest of the run";
        EXPECT_TRUE(platform::PathExists(usual)) << "someone else's name is left alone";
        // Every later start finds it, and it is removed once it is empty.
        const std::vector<std::string> found = platform::PrivateTempFolders();
        EXPECT_NE(std::find(found.begin(), found.end(), folder), found.end());
        platform::ReleasePrivateTempFolder(folder);
        EXPECT_TRUE(platform::PathExists(folder)) << "a folder still in use (ExpectUsable's file) stays";
        for (const auto& item : std::filesystem::directory_iterator(folder)) {
            std::filesystem::remove(item.path());
        }
        platform::ReleasePrivateTempFolder(folder);
        EXPECT_FALSE(platform::PathExists(folder));
    }
}

// A folder named like a fresh one that is not the user's own, or not private, is never used or
// removed; the user's own usual folder is never removed.
TEST_F(TempFolder, FreshFoldersAreOnlyTheUsersOwnPrivateOnes)
{
    const std::string usual = FTmp / FUsual;
    testing_support::WriteFile(usual, "taken");
    const std::string loose = FTmp.Mkdir(FUsual + "-loose1");
    chmod(loose.c_str(), 0755);
    std::vector<std::string> refused = {loose};
    if (geteuid() == 0) {
        const std::string foreign = FTmp.Mkdir(FUsual + "-other1");
        chmod(foreign.c_str(), 0700);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        refused.push_back(foreign);
    }
    const std::string folder = platform::PrivateTempFolder();
    for (const std::string& other : refused) {
        EXPECT_NE(folder, other + "/");
        const std::vector<std::string> found = platform::PrivateTempFolders();
        EXPECT_EQ(std::find(found.begin(), found.end(), other + "/"), found.end()) << other;
        platform::ReleasePrivateTempFolder(other);
        EXPECT_TRUE(platform::PathExists(other));
    }
    ASSERT_EQ(unlink(usual.c_str()), 0);
    ASSERT_EQ(platform::PrivateTempFolder(), usual + "/");
    platform::ReleasePrivateTempFolder(usual);
    EXPECT_TRUE(platform::DirectoryExists(usual));
}

} // namespace
