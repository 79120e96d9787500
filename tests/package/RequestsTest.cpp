// RequestsTest.cpp -- the checks before an operation, on real files, folders, links and FIFOs.
#include "package/Requests.h"

#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TTempDir;
using namespace std::chrono_literals;

// A folder holding one of each kind of name a user can type or drop.
class Requests : public testing::Test
{
protected:
    // The links have relative targets, which resolve against the folder that holds the link, so
    // they work wherever FRoot lies. "gone" is never created. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override
    {
        FRoot.Write("file.txt", "x");
        FRoot.Mkdir("folder");
        ASSERT_EQ(mkfifo((FRoot / "fifo").c_str(), 0600), 0);
        ASSERT_EQ(symlink("file.txt", (FRoot / "to-file").c_str()), 0);
        ASSERT_EQ(symlink("folder", (FRoot / "to-folder").c_str()), 0);
        ASSERT_EQ(symlink("fifo", (FRoot / "to-fifo").c_str()), 0);
        ASSERT_EQ(symlink("gone", (FRoot / "dangling").c_str()), 0);
    }

    // The file's last write `age` before the clock, to the nanosecond.
    void SetAge(const std::string& name, std::chrono::nanoseconds age) const
    {
        // Counting from platform::Now() instead of the system clock lets the age hold under a
        // TScopedClock too.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>((platform::Now() - age).time_since_epoch()).count();
        // utimensat takes the access time first and the last write second; both get the same
        // value. The nanoseconds are split into whole seconds and a rest: 1500000000 becomes 1 s
        // and 500000000 ns.
        const timespec times[2] = {
            {ns / 1000000000, ns % 1000000000},
            {ns / 1000000000, ns % 1000000000},
        };
        ASSERT_EQ(utimensat(AT_FDCWD, (FRoot / name).c_str(), times, 0), 0);
    }

    TTempDir FRoot;
};

// Every kind of name, as the file an operation reads and as the folder it writes to.
TEST_F(Requests, SourceAndFolderFaultsFollowLinksAndCallADanglingOneMissing)
{
    using enum TRequestFault;
    const struct
    {
        std::string Path;
        TRequestFault AsSource;
        TRequestFault AsFolder;
    } rows[] = {
        {FRoot / "file.txt", None, FolderMissing},
        {FRoot / "to-file", None, FolderMissing},
        {FRoot / "folder", SourceIsFolder, None},
        {FRoot / "to-folder", SourceIsFolder, None},
        {FRoot.Path() + "/", SourceIsFolder, None},
        {FRoot / "fifo", SourceSpecial, FolderMissing},
        {FRoot / "to-fifo", SourceSpecial, FolderMissing},
        {"/dev/null", SourceSpecial, FolderMissing},
        {FRoot / "dangling", SourceMissing, FolderMissing},
        {FRoot / "gone", SourceMissing, FolderMissing},
        {FRoot / "file.txt/below", SourceMissing, FolderMissing},
        {"", SourceMissing, FolderMissing},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SourceFault(row.Path), row.AsSource) << row.Path;
        EXPECT_EQ(FolderFault(row.Path), row.AsFolder) << row.Path;
    }
}

TEST_F(Requests, WriteFaultProbesAndLeavesNothing)
{
    // A missing folder and a regular file both give NoWriteAccess here; telling them apart is the
    // work of FolderFault.
    EXPECT_EQ(WriteFault(FRoot / "folder"), TRequestFault::None);
    EXPECT_EQ(WriteFault(FRoot / "gone"), TRequestFault::NoWriteAccess);
    EXPECT_EQ(WriteFault(FRoot / "file.txt"), TRequestFault::NoWriteAccess);
    // Not even root can make a file in /proc.
    EXPECT_EQ(WriteFault("/proc"), TRequestFault::NoWriteAccess);
    // rmdir succeeds only on an empty folder, so it also shows that the probe's file is gone.
    EXPECT_EQ(rmdir((FRoot / "folder").c_str()), 0) << "the probe left a file behind";
}

TEST_F(Requests, WriteFaultHonoursPermissionBitsForAnOrdinaryUser)
{
    // Root writes through permission bits, so the probe runs as an ordinary user.
    const std::string locked = FRoot.Mkdir("locked");
    const std::string open = FRoot.Mkdir("open");
    // The ordinary user must be able to pass through the root folder, or both folders below would
    // look closed.
    ASSERT_EQ(chmod(FRoot.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // RunAsUser hands back an int, hence the casts of the fault here and in the expectations.
    const auto faultAs = [](const std::string& folder) {
        return testing_support::RunAsUser(testing_support::UnprivilegedUser(),
                                          [&folder] { return static_cast<int>(WriteFault(folder)); });
    };
    // The open folder is the control: if it failed as well, the refusal for the locked one would
    // prove nothing about its own bits.
    EXPECT_EQ(faultAs(open), static_cast<int>(TRequestFault::None)) << "the folders above are closed to that user";
    EXPECT_EQ(faultAs(locked), static_cast<int>(TRequestFault::NoWriteAccess));
}

TEST_F(Requests, AnHourIsCountedToTheNanosecondThroughLinks)
{
    // A clock between two seconds: a last write cut to its whole second would look older than it is.
    const platform::TScopedClock clock(platform::LocalTime(2024, 1, 5, 12, 0, 0, 200));
    const struct
    {
        const char* Name;
        std::chrono::nanoseconds Age;
        bool Older;
    } rows[] = {
        {"SixtyMinutes", 60min, false},
        {"SixtyMinutesAndOneMicrosecond", 60min + 1us, true},
        {"SixtyMinutesLessThreeTenths", 60min - 300ms, false},
        {"SixtyOneMinutes", 61min, true},
        {"InTheFuture", -5min, false},
    };
    for (const auto& row : rows) {
        SetAge("file.txt", row.Age);
        EXPECT_EQ(ModifiedMoreThanAnHourAgo(FRoot / "file.txt"), row.Older) << row.Name;
        EXPECT_EQ(ModifiedMoreThanAnHourAgo(FRoot / "to-file"), row.Older) << row.Name << " through a link";
    }
    // What cannot be found counts as very old.
    EXPECT_TRUE(ModifiedMoreThanAnHourAgo(FRoot / "dangling"));
    EXPECT_TRUE(ModifiedMoreThanAnHourAgo(FRoot / "gone"));
    EXPECT_TRUE(ModifiedMoreThanAnHourAgo(""));
}

TEST_F(Requests, DecryptLaunchKeepsTheRememberedFolderOnlyWhenItTakesAFile)
{
    const std::string package = FRoot / "folder/p.zervalarkot";
    const struct
    {
        std::string Remembered;
        std::string Chosen;
    } rows[] = {
        {FRoot / "to-folder", FRoot / "to-folder"},
        {FRoot / "gone", FRoot / "folder"},
        {FRoot / "dangling", FRoot / "folder"},
        {FRoot / "file.txt", FRoot / "folder"},
        {"/proc", FRoot / "folder"},
        {"", FRoot / "folder"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DecryptLaunchFolder(row.Remembered, package), row.Chosen) << row.Remembered;
    }
}

} // namespace
