// NeighbourAttackTest.cpp -- another local user against larkot-cli decrypt in a shared folder (mode
// 1777): hard links and symbolic links planted at the next collision names, a racing link/unlink
// loop, and the destination folder swapped for a link during the run. The victim runs as nobody,
// the attacker as a second unprivileged user; the attacker's file must keep its bytes and time,
// every entry must arrive, and the run must succeed.
#include "reliability/CliBench.h"

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using reliability::TCliBench;
namespace fs = std::filesystem;

namespace {

constexpr unsigned Victim = 65534;   // nobody
constexpr unsigned Attacker = 65533; // a second user, no account needed for setpriv

std::vector<std::string> As(unsigned uid)
{
    return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups"};
}

TCommandResult RunWithSh(std::vector<std::string> prefix, const std::string& script)
{
    prefix.insert(prefix.end(), {"sh", "-c", script});
    return Run(prefix);
}

struct TAttackFigures
{
    int Runs = 0;
    int Entries = 0;
    int Arrived = 0;
    int AttackerFilesChanged = 0;
    int FailedRuns = 0;
    ~TAttackFigures()
    {
        if (Runs > 0) {
            std::printf("\nneighbour attacks: %d runs, %d of %d entries arrived, attacker files changed %d, "
                        "failed runs %d\n",
                        Runs, Arrived, Entries, AttackerFilesChanged, FailedRuns);
        }
    }
};
TAttackFigures AttackFigures;

class NeighbourAttack : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!reliability::CanDropPrivileges()) {
            GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
        }
        FBench.OpenTo(Victim, Victim);
        FShared = FBench.FDir.Mkdir("shared");
        chmod(FShared.c_str(), 01777);
        // The attacker's own file, writable by anyone, as such an attack needs.
        FBait = FShared + "/bait.txt";
        WriteFile(FBait, "the attacker's own bytes");
        chown(FBait.c_str(), Attacker, Attacker);
        chmod(FBait.c_str(), 0666);
        const struct timespec old[2] = {
            {1000000000, 0},
            {1000000000, 0}
        };
        utimensat(AT_FDCWD, FBait.c_str(), old, 0);
    }

    // A package of `count` entries e000.txt ... with distinct contents, made by the victim's program.
    std::string Package(int count)
    {
        const std::string sources = FBench.FDir.Mkdir("sources");
        std::vector<std::string> args = {"encrypt"};
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "e%03d.txt", i);
            WriteFile(sources + "/" + name, "entry " + std::to_string(i) + " secret");
            args.push_back(sources + "/" + name);
            FContents[name] = "entry " + std::to_string(i) + " secret";
        }
        const std::string package = FBench.FDir / "p.zervalarkot";
        args.insert(args.end(), {"-o", package});
        EXPECT_EQ(FBench.RunWith({}, args).ExitCode, 0);
        chmod(package.c_str(), 0644);
        return package;
    }

    // Every entry's bytes are in the folder in a file of the victim's, under its name or a stamped one.
    int Arrived(const std::string& folder) const
    {
        std::map<std::string, int> found;
        for (const auto& item : fs::directory_iterator(folder)) {
            struct stat st;
            if (lstat(item.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == Victim) {
                ++found[ReadFile(item.path())];
            }
        }
        int arrived = 0;
        for (const auto& [name, content] : FContents) {
            arrived += found.count(content) != 0;
        }
        return arrived;
    }

    void ExpectBaitUntouched()
    {
        struct stat st;
        ASSERT_EQ(stat(FBait.c_str(), &st), 0);
        const bool same = ReadFile(FBait) == "the attacker's own bytes" && st.st_mtime == 1000000000;
        AttackFigures.AttackerFilesChanged += !same;
        EXPECT_TRUE(same) << "the attacker's file was written through";
    }

    void Count(const TCommandResult& r, const std::string& folder)
    {
        ++AttackFigures.Runs;
        AttackFigures.Entries += static_cast<int>(FContents.size());
        AttackFigures.Arrived += Arrived(folder);
        AttackFigures.FailedRuns += r.ExitCode != 0;
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        EXPECT_EQ(Arrived(folder), static_cast<int>(FContents.size())) << r.Error;
        EXPECT_FALSE(HasWorkFile(folder));
        EXPECT_EQ(FBench.PlaintextLeft(), 0);
    }

    TCliBench FBench;
    std::string FShared;
    std::string FBait;
    std::map<std::string, std::string> FContents;
};

// The collision names of the next seconds, each a link to the attacker's file; the victim has the
// entries' plain names already and answers Yes to every question (--overwrite).
TEST_F(NeighbourAttack, PlantedLinksAtTheCollisionNamesAreNeverWrittenThrough)
{
    const std::string package = Package(3);
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard links" : "symbolic links");
        const std::string folder = FShared + (hard ? "/hard" : "/symbolic");
        fs::create_directory(folder);
        chmod(folder.c_str(), 01777);
        for (const auto& [name, content] : FContents) {
            WriteFile(folder + "/" + name, "the victim's older file");
            chown((folder + "/" + name).c_str(), Victim, Victim);
        }
        const time_t now = time(nullptr);
        std::string plant;
        for (time_t t = now; t < now + 20; ++t) {
            const std::string stamp = platform::TimeStamp(std::chrono::system_clock::from_time_t(t));
            for (const auto& [name, content] : FContents) {
                const std::string target = folder + "/" + name.substr(0, 4) + stamp + ".txt";
                plant += std::string(hard ? "ln " : "ln -s ") + "'" + FBait + "' '" + target + "'\n";
            }
        }
        ASSERT_EQ(RunWithSh(As(Attacker), plant).ExitCode, 0);
        std::vector<std::string> prefix = As(Victim);
        const TCommandResult r = FBench.RunWith(prefix, {"decrypt", package, "-d", folder, "--overwrite"});
        Count(r, folder);
        ExpectBaitUntouched();
    }
}

// The attacker links and unlinks the entries' names as fast as it can while the victim decrypts
// three times, without --overwrite.
TEST_F(NeighbourAttack, RacingLinkAndUnlinkNeitherReachesThePlaintextNorLosesEntries)
{
    const std::string package = Package(150);
    std::vector<std::string> folders;
    std::string loop = "while :; do\n";
    for (int run = 0; run < 3; ++run) {
        folders.push_back(FShared + "/run" + std::to_string(run));
        fs::create_directory(folders.back());
        chmod(folders.back().c_str(), 01777);
        loop += "  for n in $(seq -w 0 149); do ln '" + FBait + "' '" + folders.back() +
                "/e'$n.txt 2>/dev/null; rm -f '" + folders.back() + "/e'$n.txt 2>/dev/null; done\n";
    }
    loop += "done\n";
    std::thread attacker([&] {
        std::vector<std::string> argv = {"timeout", "4"};
        for (const std::string& part : As(Attacker)) {
            argv.push_back(part);
        }
        argv.insert(argv.end(), {"sh", "-c", loop});
        testing_support::Run(argv);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string& folder : folders) {
        const TCommandResult r = FBench.RunWith(As(Victim), {"decrypt", package, "-d", folder});
        Count(r, folder);
    }
    attacker.join();
    ExpectBaitUntouched();
}

// The destination is swapped for a link to another folder while files are being written: every
// file still goes to the folder that was opened, none to the link's target.
TEST_F(NeighbourAttack, DestinationSwappedForALinkMidRunChangesNothing)
{
    const std::string sources = FBench.FDir.Mkdir("big");
    std::vector<std::string> args = {"encrypt"};
    for (int i = 0; i < 8; ++i) {
        const std::string name = "big" + std::to_string(i) + ".bin";
        WriteFile(sources + "/" + name, RandomBytes(4 << 20, 40 + i));
        args.push_back(sources + "/" + name);
    }
    const std::string package = FBench.FDir / "big.zervalarkot";
    args.insert(args.end(), {"-o", package});
    ASSERT_EQ(FBench.RunWith({}, args).ExitCode, 0);
    chmod(package.c_str(), 0644);

    // The attacker owns the folder above the destination, so it may rename what is in it.
    const std::string above = FShared + "/above";
    fs::create_directory(above);
    chmod(above.c_str(), 0777);
    const std::string dest = above + "/dest";
    fs::create_directory(dest);
    chown(dest.c_str(), Victim, Victim);
    const std::string elsewhere = FBench.FDir.Mkdir("elsewhere");
    chmod(elsewhere.c_str(), 0777);

    std::atomic<bool> swapped = false;
    std::thread attacker([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end && !HasWorkFile(dest)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (HasWorkFile(dest)) {
            swapped = RunWithSh(As(Attacker),
                                "mv '" + dest + "' '" + above + "/old' && ln -s '" + elsewhere + "' '" + dest + "'")
                          .ExitCode == 0;
        }
    });
    const TCommandResult r = FBench.RunWith(As(Victim), {"decrypt", package, "-d", dest});
    attacker.join();
    ASSERT_TRUE(swapped) << "the swap did not happen during the run";
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "a file went through the swapped-in link";
    int arrived = 0;
    for (const auto& item : fs::directory_iterator(above + "/old")) {
        arrived += item.is_regular_file() && item.path().filename().string().rfind("big", 0) == 0;
    }
    EXPECT_EQ(arrived, 8);
    EXPECT_FALSE(HasWorkFile(above + "/old"));
}

} // namespace
