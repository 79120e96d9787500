// ReservationTest.cpp -- a locked reservation keeps its files; an abandoned one loses them.
#include "platform/Reservation.h"

#include "platform/Files.h"
#include "platform/WorkFileNames.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::TTempDir;
using testing_support::WriteFile;

// Reservations "r*.tmp" standing for "<tag>.data" beside them.
platform::TReservationRule Rule()
{
    return {
        [](const std::string& name) { return name.starts_with("r") && name.ends_with(".tmp"); },
        [](const std::string& tag) { return std::vector<std::string>{tag + ".data"}; },
    };
}

// flock locks belong to the open file description: the sweep runs in another process, as it does
// between two real runs.
void SweepInAnotherProcess(const std::string& folder)
{
    const pid_t child = fork();
    if (child == 0) {
        platform::SweepReservations(folder, Rule());
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void MakeOld(const std::string& path)
{
    const timespec times[2] = {
        {                 0, UTIME_OMIT},
        {time(nullptr) - 60,          0}
    };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Reservation, AbandonedOnesLoseTheirFilesHeldOnesKeepThem)
{
    TTempDir temp;
    TTempDir work;
    const std::string folder = temp.Path() + "/";
    // An abandoned run: its reservation notes the work folder, its files are everywhere.
    WriteFile(folder + "rDEAD.tmp", work.Path() + "\n");
    WriteFile(folder + "rDEAD.data", "plaintext");
    WriteFile(folder + platform::ReplacementWorkPrefix("rDEAD.data") + "0123ABCD.part", "plaintext");
    WriteFile(work / (platform::OperationWorkPrefix("rDEAD") + "00aa.part"), "plaintext");
    WriteFile(work / (platform::OperationWorkPrefix("rDEAD") + "00bb.kept"), "not a work file");
    WriteFile(work / (platform::OperationWorkPrefix("rLIVE") + "00cc.part"), "another run's");
    ASSERT_EQ(mkdir((work / (platform::OperationWorkPrefix("rDEAD") + "dir.part")).c_str(), 0700), 0);
    WriteFile(work / "target", "the user's");
    ASSERT_EQ(symlink("target", (work / (platform::OperationWorkPrefix("rDEAD") + "link.part")).c_str()), 0);
    MakeOld(folder + "rDEAD.tmp");
    // One abandoned a moment ago: its run may not have locked it yet, so the reservation stays.
    WriteFile(folder + "rNEW.tmp", "");
    WriteFile(folder + "rNEW.data", "plaintext");
    // A live run.
    WriteFile(folder + "rLIVE.tmp", "");
    WriteFile(folder + "rLIVE.data", "in use");
    // Not a reservation by the rule.
    WriteFile(folder + "xOTHER.tmp", "");
    WriteFile(folder + "xOTHER.data", "someone's");
    MakeOld(folder + "xOTHER.tmp");
    {
        platform::TReservation live(folder + "rLIVE.tmp");
        ASSERT_TRUE(live.Held());
        EXPECT_EQ(live.WorkFilePrefix(), ".larkotrLIVE-");
        live.RecordWorkFolder(work.Path());
        SweepInAnotherProcess(folder);
        EXPECT_EQ(testing_support::ReadFile(folder + "rLIVE.data"), "in use");
        EXPECT_TRUE(platform::PathExists(work / (platform::OperationWorkPrefix("rLIVE") + "00cc.part")));
    }
    EXPECT_FALSE(platform::PathExists(folder + "rLIVE.tmp")); // the run's end removes its reservation

    EXPECT_FALSE(platform::PathExists(folder + "rDEAD.tmp"));
    EXPECT_FALSE(platform::PathExists(folder + "rDEAD.data"));
    EXPECT_FALSE(platform::PathExists(folder + platform::ReplacementWorkPrefix("rDEAD.data") + "0123ABCD.part"));
    EXPECT_FALSE(platform::PathExists(work / (platform::OperationWorkPrefix("rDEAD") + "00aa.part")));
    EXPECT_TRUE(platform::PathExists(work / (platform::OperationWorkPrefix("rDEAD") + "00bb.kept")));
    EXPECT_TRUE(platform::DirectoryExists(work / (platform::OperationWorkPrefix("rDEAD") + "dir.part")));
    EXPECT_TRUE(platform::IsSymlink(work / (platform::OperationWorkPrefix("rDEAD") + "link.part")));
    EXPECT_EQ(testing_support::ReadFile(work / "target"), "the user's");
    EXPECT_TRUE(platform::PathExists(folder + "rNEW.tmp"));
    EXPECT_FALSE(platform::PathExists(folder + "rNEW.data"));
    EXPECT_TRUE(platform::PathExists(folder + "xOTHER.data"));
}

// A reservation that is a link or no plain file is never opened for the claim nor swept through.
TEST(Reservation, OnlyAPlainFileIsHeld)
{
    TTempDir temp;
    const std::string folder = temp.Path() + "/";
    WriteFile(temp / "elsewhere", "");
    ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (folder + "rLINK.tmp").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "rFIFO.tmp").c_str(), 0600), 0);
    for (const char* name : {"rLINK.tmp", "rFIFO.tmp", "rMISSING.tmp"}) {
        platform::TReservation reservation(folder + name);
        EXPECT_FALSE(reservation.Held()) << name;
        reservation.RecordWorkFolder(temp.Path());
    }
    EXPECT_TRUE(platform::IsSymlink(folder + "rLINK.tmp"));
    EXPECT_EQ(testing_support::ReadFile(temp / "elsewhere"), "");
    SweepInAnotherProcess(folder); // returns at once: a FIFO is never waited on
    EXPECT_TRUE(platform::IsSymlink(folder + "rLINK.tmp"));
}

} // namespace
