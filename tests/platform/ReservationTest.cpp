// ReservationTest.cpp -- a locked reservation keeps its files; an abandoned one loses them, wherever
// its noted folder has gone since, and a reservation is never seen unlocked.
#include "platform/Reservation.h"

#include "platform/DirectoryHandle.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/WorkFileNames.h"
#include "support/TestSupport.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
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

std::unique_ptr<platform::TReservation> Reserve(const std::string& folder, const std::string& name)
{
    return platform::TReservation::Create(folder, 1, [&](int) { return name; });
}

// flock locks belong to the open file description: the sweep runs in another process, as it does
// between two real runs.
void InAnotherProcess(const std::function<void()>& work)
{
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void SweepInAnotherProcess(const std::string& folder)
{
    InAnotherProcess([&] { platform::SweepReservations(folder, Rule()); });
}

// A run that is killed once it has noted `destination` (opened from `cwd` as named) and made its
// work file there: the process ends without any clean-up of its own.
void KilledRun(const std::string& folder, const std::string& tag, const std::string& cwd,
               const std::string& destination)
{
    InAnotherProcess([&] {
        if (chdir(cwd.c_str()) != 0) {
            _exit(2);
        }
        std::unique_ptr<platform::TReservation> reservation = Reserve(folder, tag + ".tmp");
        const platform::TDirectoryHandle handle(destination);
        reservation->RecordWorkFolder(handle);
        const int fd = handle.CreateExclusive(reservation->WorkFilePrefix() + "0123456789ab.part", 0600);
        if (fd < 0 || write(fd, "plaintext", 9) != 9) {
            _exit(3);
        }
        WriteFile(folder + tag + ".data", "plaintext");
        _exit(0); // as a kill: nothing is removed, the lock goes with the process
    });
}

void MakeOld(const std::string& path)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Reservation, AbandonedOnesLoseTheirFilesHeldOnesKeepThem)
{
    TTempDir temp;
    TTempDir work;
    const std::string folder = temp.Path() + "/";
    KilledRun(folder, "rDEAD", "/", work.Path());
    const std::string dead = platform::OperationWorkPrefix("rDEAD");
    ASSERT_TRUE(platform::PathExists(work / (dead + "0123456789ab.part")));
    WriteFile(folder + platform::ReplacementWorkPrefix("rDEAD.data") + "0123ABCD.part", "plaintext");
    WriteFile(work / (dead + "00bb.kept"), "not a work file");
    WriteFile(work / (platform::OperationWorkPrefix("rLIVE") + "00cc.part"), "another run's");
    ASSERT_EQ(mkdir((work / (dead + "dir.part")).c_str(), 0700), 0);
    WriteFile(work / "target", "the user's");
    ASSERT_EQ(symlink("target", (work / (dead + "link.part")).c_str()), 0);
    // Not a reservation by the rule.
    WriteFile(folder + "xOTHER.tmp", "");
    WriteFile(folder + "xOTHER.data", "someone's");
    {
        std::unique_ptr<platform::TReservation> live = Reserve(folder, "rLIVE.tmp");
        ASSERT_TRUE(live);
        EXPECT_EQ(live->WorkFilePrefix(), ".larkotrLIVE-");
        WriteFile(folder + "rLIVE.data", "in use");
        live->RecordWorkFolder(platform::TDirectoryHandle(work.Path()));
        SweepInAnotherProcess(folder);
        EXPECT_EQ(testing_support::ReadFile(folder + "rLIVE.data"), "in use");
        EXPECT_TRUE(platform::PathExists(folder + "rLIVE.tmp"));
        EXPECT_TRUE(platform::PathExists(work / (platform::OperationWorkPrefix("rLIVE") + "00cc.part")));
    }
    EXPECT_FALSE(platform::PathExists(folder + "rLIVE.tmp")); // the run's end removes its reservation

    EXPECT_FALSE(platform::PathExists(folder + "rDEAD.tmp"));
    EXPECT_FALSE(platform::PathExists(folder + "rDEAD.data"));
    EXPECT_FALSE(platform::PathExists(folder + platform::ReplacementWorkPrefix("rDEAD.data") + "0123ABCD.part"));
    EXPECT_FALSE(platform::PathExists(work / (dead + "0123456789ab.part")));
    EXPECT_TRUE(platform::PathExists(work / (dead + "00bb.kept")));
    EXPECT_TRUE(platform::DirectoryExists(work / (dead + "dir.part")));
    EXPECT_TRUE(platform::IsSymlink(work / (dead + "link.part")));
    EXPECT_EQ(testing_support::ReadFile(work / "target"), "the user's");
    EXPECT_TRUE(platform::PathExists(folder + "xOTHER.data"));
}

// Where the killed run's destination is, and what has become of it since, against what the next
// sweep does. The work file goes wherever the folder can be found by its device and inode; the
// reservation stays exactly while it cannot.
struct TNoteCase
{
    const char* Name;
    const char* Destination; // as the run named it, from the base folder
    // After the kill: what happens to the destination (the base folder's path given).
    void (*Then)(const std::string& base);
    const char* FoundAt; // where the work file is then; nullptr when it is gone with its folder
    bool Removed;        // the work file is gone after the sweep
};

void Nothing(const std::string&) {}
void Renamed(const std::string& base) { ASSERT_EQ(rename((base + "/dec").c_str(), (base + "/dec2").c_str()), 0); }
void MovedAway(const std::string& base)
{
    ASSERT_EQ(mkdir((base + "/away").c_str(), 0700), 0);
    ASSERT_EQ(rename((base + "/dec").c_str(), (base + "/away/dec").c_str()), 0);
}
// Another folder under the noted name, holding a file that looks like the run's.
void Replaced(const std::string& base)
{
    Renamed(base);
    ASSERT_EQ(mkdir((base + "/dec").c_str(), 0700), 0);
    WriteFile(base + "/dec/" + platform::OperationWorkPrefix("rRUN") + "0123456789ab.part", "the user's own");
}

const TNoteCase NoteCases[] = {
    {"RelativeDestination", "dec", Nothing, "dec", true},
    {"LinkFeedInThePath", "dec\nnext", Nothing, "dec\nnext", true},
    {"RenamedAfterTheKill", "dec", Renamed, "dec2", true},
    {"MovedOutOfItsParent", "dec", MovedAway, "away/dec", false},
    {"OtherFolderUnderTheName", "dec", Replaced, "dec2", true},
    {"ThroughALinkToTheFolder", "viaLink", Nothing, "dec", true},
};

void PrintTo(const TNoteCase& c, std::ostream* out) { *out << c.Name; }

class ReservationNote : public testing::TestWithParam<TNoteCase>
{
};

TEST_P(ReservationNote, TheNotedFolderIsFoundByItsIdentity)
{
    const TNoteCase& c = GetParam();
    // A link is followed only where no one else can change it: not in $TMPDIR (1777).
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    TTempDir temp;
    TTempDir base(testing_support::PrivateTempBase());
    const std::string folder = temp.Path() + "/";
    if (std::string(c.Destination) == "viaLink") {
        ASSERT_EQ(mkdir((base / "dec").c_str(), 0700), 0);
        ASSERT_EQ(symlink("dec", (base / "viaLink").c_str()), 0);
    } else {
        ASSERT_EQ(mkdir((base / c.Destination).c_str(), 0700), 0);
    }
    KilledRun(folder, "rRUN", base.Path(), c.Destination);
    const std::string workName = platform::OperationWorkPrefix("rRUN") + "0123456789ab.part";
    c.Then(base.Path());
    ASSERT_TRUE(platform::PathExists(base / c.FoundAt + "/" + workName));

    SweepInAnotherProcess(folder); // from another working folder than the run's
    EXPECT_EQ(!platform::PathExists(base / c.FoundAt + "/" + workName), c.Removed);
    EXPECT_FALSE(platform::PathExists(folder + "rRUN.data"));
    EXPECT_EQ(!platform::PathExists(folder + "rRUN.tmp"), c.Removed) << "the reservation stays exactly while "
                                                                        "its work file cannot be reached";
    if (std::string(c.Name) == "OtherFolderUnderTheName") {
        EXPECT_EQ(testing_support::ReadFile(base / "dec/" + workName), "the user's own");
    }
    if (!c.Removed) {
        // Back where it was, the folder is found by the next sweep, and the reservation goes.
        ASSERT_EQ(rename((base / "away/dec").c_str(), (base / "dec").c_str()), 0);
        SweepInAnotherProcess(folder);
        EXPECT_FALSE(platform::PathExists(base / "dec/" + workName));
        EXPECT_FALSE(platform::PathExists(folder + "rRUN.tmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReservationNote, testing::ValuesIn(NoteCases),
                         [](const testing::TestParamInfo<TNoteCase>& info) { return info.param.Name; });

// A reservation is locked before its name appears. Runs that come and go while sweeps run without
// pause never find their reservation or their reserved file swept away under them; with both roads of
// making it.
TEST(Reservation, NoSweepEverSeesALiveReservationUnlocked)
{
    for (const char* road : {"0", "1"}) {
        TTempDir temp;
        const std::string folder = temp.Path() + "/";
        auto* stop = static_cast<std::atomic<int>*>(
            mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(stop, MAP_FAILED);
        new (stop) std::atomic<int>(0);
        std::vector<pid_t> sweepers;
        for (int i = 0; i < 3; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                while (stop->load() == 0) {
                    platform::SweepReservations(folder, Rule());
                }
                _exit(0);
            }
            sweepers.push_back(child);
        }
        setenv("LARKOT_NO_TMPFILE", road, 1);
        std::vector<pid_t> runs;
        for (int i = 0; i < 4; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                int lost = 0;
                for (int n = 0; n < 150; ++n) {
                    const std::string tag = "r" + std::to_string(i) + "x" + std::to_string(n);
                    std::unique_ptr<platform::TReservation> reservation = Reserve(folder, tag + ".tmp");
                    WriteFile(folder + tag + ".data", "in use");
                    usleep(200);
                    lost += platform::PathExists(folder + tag + ".data") && platform::PathExists(folder + tag + ".tmp")
                                ? 0
                                : 1;
                    platform::DeleteFile(folder + tag + ".data");
                }
                _exit(lost == 0 ? 0 : 1);
            }
            runs.push_back(child);
        }
        unsetenv("LARKOT_NO_TMPFILE");
        int failed = 0;
        for (const pid_t run : runs) {
            int status = 0;
            waitpid(run, &status, 0);
            failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
        stop->store(1);
        for (const pid_t sweeper : sweepers) {
            waitpid(sweeper, nullptr, 0);
        }
        munmap(stop, sizeof(std::atomic<int>));
        EXPECT_EQ(failed, 0) << "runs that lost their reserved file, LARKOT_NO_TMPFILE=" << road;
        SweepInAnotherProcess(folder);
        const std::vector<std::string> left = platform::TDirectoryHandle(temp.Path()).Names();
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// The hidden name a reservation has before its own is a dead run's only when it is old and nobody
// holds it.
TEST(Reservation, HiddenFirstNameOfAKilledRunIsSweptALiveOneIsNot)
{
    TTempDir temp;
    const std::string folder = temp.Path() + "/";
    for (const char* name : {".reserving.00112233AABB.part", ".reserving.44556677CCDD.part"}) {
        WriteFile(folder + name, "");
        MakeOld(folder + name);
    }
    WriteFile(folder + ".reserving.8899AABBEEFF.part", ""); // its run may not hold it yet
    const int live = open((folder + ".reserving.44556677CCDD.part").c_str(), O_RDONLY);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    SweepInAnotherProcess(folder);
    close(live);
    EXPECT_FALSE(platform::PathExists(folder + ".reserving.00112233AABB.part"));
    EXPECT_TRUE(platform::PathExists(folder + ".reserving.44556677CCDD.part"));
    EXPECT_TRUE(platform::PathExists(folder + ".reserving.8899AABBEEFF.part"));
}

// A reservation name that is taken, by anything, is never opened for the claim nor swept through.
TEST(Reservation, ATakenNameIsNeverClaimed)
{
    TTempDir temp;
    const std::string folder = temp.Path() + "/";
    WriteFile(temp / "elsewhere", "");
    ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (folder + "rLINK.tmp").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "rFIFO.tmp").c_str(), 0600), 0);
    for (const char* name : {"rLINK.tmp", "rFIFO.tmp"}) {
        EXPECT_THROW(Reserve(folder, name), platform::Exception) << name;
    }
    EXPECT_FALSE(Reserve(temp / "missing/", "rNEW.tmp"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(platform::IsSymlink(folder + "rLINK.tmp"));
    EXPECT_EQ(testing_support::ReadFile(temp / "elsewhere"), "");
    SweepInAnotherProcess(folder); // returns at once: a FIFO is never waited on
    EXPECT_TRUE(platform::IsSymlink(folder + "rLINK.tmp"));
}

} // namespace
