// NeighbourAttackTest.cpp -- another local user against larkot-cli in a shared folder (mode 1777):
// hard links, symbolic links and plain files planted at the next collision names, racing loops at
// the entries' names and at the stamped ones, the destination folder swapped for a link during a
// decryption, an encryption and a cancelled decryption, and names that one run uses more than once.
// The victim runs as nobody, the attacker as a second unprivileged user; the attacker's file must
// keep its bytes and time, every entry must arrive or be named with its true reason, and nothing of
// the victim's that the run did not make may change.
#include "reliability/CliBench.h"
#include "reliability/HostileZip.h"
#include "reliability/ReliabilityHarness.h"

#include "package/OperationProgress.h"
#include "package/PackageOperations.h"
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // A folder anyone may add to but not take from (sticky, as /tmp and a class folder are).
    static std::string OpenFolder(const std::string& path)
    {
        fs::create_directory(path);
        chmod(path.c_str(), 01777);
        return path;
    }
    // The victim's own older files under every entry's name in the folder.
    void PutVictimsOlderFiles(const std::string& folder) const
    {
        for (const auto& [name, content] : FContents) {
            WriteFile(folder + "/" + name, "the victim's older file");
            chown((folder + "/" + name).c_str(), Victim, Victim);
        }
    }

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
        const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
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

    // The attacker's shell loop runs for four seconds while the victim decrypts into each folder.
    void DecryptEachWhileTheAttackerRuns(const std::string& loop, const std::vector<std::string>& folders,
                                         const std::string& package)
    {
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
    }

    TCliBench FBench;
    std::string FShared;
    std::string FBait;
    std::map<std::string, std::string> FContents;
};

// The neighbour links the drop folder's larkot.ini to a document of the teacher's, then to a file
// of root's: neither the teacher's hash --write nor root's writes through the link; each refuses
// in one sentence, before any password is asked for, and the link stays as it was.
TEST_F(NeighbourAttack, SettingsLinkInASharedFolderIsNeverWrittenThrough)
{
    const std::string documents = FBench.FDir.Mkdir("Dokumenter");
    ASSERT_EQ(chown(documents.c_str(), Victim, Victim), 0);
    ASSERT_EQ(chmod(documents.c_str(), 0700), 0);
    const std::string document = documents + "/f000.txt";
    WriteFile(document, "the teacher's document\n");
    ASSERT_EQ(chown(document.c_str(), Victim, Victim), 0);
    const std::string rootFile = FBench.FDir / "root-owned.conf";
    WriteFile(rootFile, "root's own settings\n");
    const std::string drop = OpenFolder(FShared + "/drop");
    const std::string ini = drop + "/larkot.ini";
    const struct
    {
        const char* Who;
        std::vector<std::string> Prefix;
        std::string Target;
    } runs[] = {
        {"teacher", As(Victim), document},
        {"root", {}, rootFile},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.Who);
        const std::string before = ReadFile(run.Target);
        ASSERT_EQ(RunWithSh(As(Attacker), "rm -f '" + ini + "' && ln -s '" + run.Target + "' '" + ini + "'").ExitCode,
                  0);
        const TCommandResult r = FBench.RunWith(run.Prefix, {"hash", "--write", ini});
        EXPECT_EQ(r.ExitCode, 1) << r.Error;
        EXPECT_EQ(r.Output, "");
        EXPECT_EQ(r.Error, "larkot-cli hash: " + ini +
                               " er en lenke som andre enn du og root kan endre eller lede et annet sted; ingenting "
                               "ble skrevet\n");
        EXPECT_EQ(ReadFile(run.Target), before);
        EXPECT_TRUE(fs::is_symlink(ini));
        EXPECT_EQ(fs::read_symlink(ini), run.Target);
    }
}

// A group folder without the sticky bit (the neighbour may rename and link in it), the teacher's
// private home with her documents, and a folder of root's: the links the neighbour plants on the
// way to a settings file or a source to pack are never followed; the teacher's own link in her
// own home, and her own link at a source, are.
TEST_F(NeighbourAttack, LinksOnTheWayAreFollowedOnlyWhereNoOneElseCanChangeThem)
{
    // Her home lies where only root can change the folders above it (not under $TMPDIR, 1777).
    if (PrivateTempBaseFor(Victim).empty()) {
        GTEST_SKIP() << NoPrivateTempBase();
    }
    const TTempDir above(PrivateTempBaseFor(Victim));
    chmod(above.Path().c_str(), 0755);
    const std::string group = FBench.FDir.Mkdir("x");
    ASSERT_EQ(chmod(group.c_str(), 0777), 0);
    const std::string home = above.Mkdir("home");
    const std::string documents = home + "/Dokumenter";
    const std::string out = home + "/ut";
    fs::create_directory(documents);
    fs::create_directory(out);
    WriteFile(documents + "/f003.txt", "the teacher's document\n");
    WriteFile(documents + "/secret.txt", "the teacher's secret\n");
    for (const std::string& path : {home, documents, out, documents + "/f003.txt", documents + "/secret.txt"}) {
        ASSERT_EQ(chown(path.c_str(), Victim, Victim), 0);
    }
    chmod(home.c_str(), 0700);
    const std::string rootFolder = FBench.FDir.Mkdir("rootetc");
    WriteFile(rootFolder + "/root.conf", "root's own settings\n");
    const std::string password = FBench.FDir.Write("pw", std::string(reliability::CliPassword) + "\n");
    chmod(password.c_str(), 0644);

    enum TWho { Teacher, Root };
    const struct
    {
        const char* Name;
        TWho Who;
        unsigned LinkOwner;
        std::string Link;
        std::string Target;
        std::vector<std::string> Args;
        int Exit;
        std::string Untouched; // a file that keeps its bytes
        std::string Said;      // in what the run says
        std::string Made;      // a file the run makes ("": none at all)
    } rows[] = {
        {"neighbours_folder_link_to_her_documents",
         Teacher,
         Attacker,
         group + "/dok",
         documents,
         {"hash", "--password-file", password, "--write", group + "/dok/f003.txt"},
         1,
         documents + "/f003.txt",
         "ingenting ble skrevet",
         ""},
        {"neighbours_folder_link_to_roots_folder",
         Root,
         Attacker,
         group + "/etc",
         rootFolder,
         {"hash", "--password-file", password, "--write", group + "/etc/root.conf"},
         1,
         rootFolder + "/root.conf",
         "ingenting ble skrevet",
         ""},
        {"her_own_folder_link_in_her_home",
         Teacher,
         Victim,
         home + "/dok",
         documents,
         {"hash", "--password-file", password, "--write", home + "/dok/larkot.ini"},
         0,
         documents + "/f003.txt",
         "Skrev hash= under [Password] i " + documents + "/larkot.ini",
         documents + "/larkot.ini"},
        {"neighbours_link_at_the_source",
         Teacher,
         Attacker,
         group + "/elev.txt",
         documents + "/secret.txt",
         {"encrypt", group + "/elev.txt", "-o", out + "/elev.zervalarkot"},
         1,
         documents + "/secret.txt",
         group + "/elev.txt (er en lenke som en annen bruker kan endre)",
         ""},
        {"her_own_link_at_the_source",
         Teacher,
         Victim,
         group + "/mine.txt",
         documents + "/secret.txt",
         {"encrypt", group + "/mine.txt", "-o", out + "/mine.zervalarkot"},
         0,
         documents + "/secret.txt",
         "",
         out + "/mine.zervalarkot"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        ASSERT_EQ(RunWithSh(As(row.LinkOwner), "ln -s '" + row.Target + "' '" + row.Link + "'").ExitCode, 0);
        const std::string before = ReadFile(row.Untouched);
        const TCommandResult r = FBench.RunWith(row.Who == Teacher ? As(Victim) : std::vector<std::string>{}, row.Args);
        EXPECT_EQ(r.ExitCode, row.Exit) << r.Output << r.Error;
        EXPECT_EQ(ReadFile(row.Untouched), before);
        EXPECT_NE((r.Output + r.Error).find(row.Said), std::string::npos) << r.Output << r.Error;
        if (row.Made.empty()) {
            EXPECT_TRUE(fs::is_empty(out));
            EXPECT_EQ(ReadFile(documents + "/f003.txt"), "the teacher's document\n");
        } else {
            EXPECT_TRUE(fs::is_regular_file(row.Made));
        }
        EXPECT_TRUE(fs::is_symlink(row.Link));
    }
    EXPECT_FALSE(fs::exists(group + "/etc/larkot.ini"));
}

// The neighbour swaps (RENAME_EXCHANGE) the teacher's larkot.ini in the group folder with his link
// to her secret, again and again, while she writes a new hash into it: whatever name the run
// meets, her secret is never copied into a file beside his, and the file stays readable settings.
TEST_F(NeighbourAttack, SettingsFileSwappedForALinkNeverCopiesWhatTheLinkNames)
{
    const std::string group = FBench.FDir.Mkdir("x");
    ASSERT_EQ(chmod(group.c_str(), 0777), 0);
    const std::string home = FBench.FDir.Mkdir("home");
    const std::string secret = home + "/secret.txt";
    WriteFile(secret, "the teacher's secret\n");
    ASSERT_EQ(chown(secret.c_str(), Victim, Victim), 0);
    ASSERT_EQ(chown(home.c_str(), Victim, Victim), 0);
    chmod(home.c_str(), 0700);
    const std::string ini = group + "/larkot.ini";
    const std::string swap = group + "/swap";
    WriteFile(ini, "[Password]\nhash=na\n");
    ASSERT_EQ(chown(ini.c_str(), Victim, Victim), 0);
    ASSERT_EQ(RunWithSh(As(Attacker), "ln -s '" + secret + "' '" + swap + "'").ExitCode, 0);
    const std::string password = FBench.FDir.Write("pw", std::string(reliability::CliPassword) + "\n");
    chmod(password.c_str(), 0644);
    const std::string stop = FBench.FDir / "stop";

    ASSERT_EQ(FBench.RunWith(As(Victim), {"hash", "--password-file", password, "--write", ini}).ExitCode, 0);
    const std::string started = group + "/started";
    int swapped = -1;
    std::thread neighbour([&] {
        swapped = RunAsUser(Attacker, [&] {
            int n = 0;
            close(open(started.c_str(), O_WRONLY | O_CREAT, 0644));
            while (access(stop.c_str(), F_OK) != 0) {
                n += renameat2(AT_FDCWD, ini.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE) == 0 && n < 100;
            }
            return n;
        });
    });
    // His process is forked before hers starts, so that it holds none of the pipes of her run.
    for (int wait = 0; wait < 1000 && access(started.c_str(), F_OK) != 0; ++wait) {
        usleep(10000);
    }
    // Her loop of 1000 writes, in one shell; a copy, once made, stays in the file that later writes
    // rewrite line by line.
    const TCommandResult loop = RunWithSh(
        As(Victim), "export LARKOT_PASSWORD='" + std::string(reliability::CliPassword) + "' TMPDIR='" + FBench.Tmp +
                        "'; i=0; while [ $i -lt 1000 ]; do '" + FBench.Cli + "' hash --password-file '" + password +
                        "' --write '" + ini + "' >/dev/null 2>&1; i=$((i+1)); done; echo $i");
    WriteFile(stop, "");
    neighbour.join();
    int copied = 0;
    for (const auto& item : fs::directory_iterator(group)) {
        struct stat st;
        if (lstat(item.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ReadFile(item.path()).find("the teacher's secret") != std::string::npos) {
            ++copied;
        }
    }
    EXPECT_EQ(loop.Output, "1000\n") << loop.Error;
    EXPECT_EQ(swapped, 100) << "the neighbour's loop did not run";
    EXPECT_EQ(copied, 0) << "the secret was copied into the group folder";
    EXPECT_EQ(ReadFile(secret), "the teacher's secret\n");
}

// The neighbour's own files, writable by all, under the names the teacher replaces (--overwrite,
// and a settings file): what replaces them is hers, with the mode a new file gets, not his 0666.
TEST_F(NeighbourAttack, ReplacedFilesOfTheNeighbourGiveTheirModeToNothing)
{
    const std::string group = FBench.FDir.Mkdir("x");
    ASSERT_EQ(chmod(group.c_str(), 0777), 0);
    const std::string password = FBench.FDir.Write("pw", std::string(reliability::CliPassword) + "\n");
    chmod(password.c_str(), 0644);
    const std::string package = group + "/pakke.zervalarkot";
    const std::string ini = group + "/larkot.ini";
    const struct
    {
        std::string File;
        std::string Content;
        std::vector<std::string> Args;
    } rows[] = {
        {package, "his bytes", {"encrypt", FBench.Source, "-o", package, "--overwrite"}},
        {ini, "[Password]\nhash=na\n", {"hash", "--password-file", password, "--write", ini}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        ASSERT_EQ(RunWithSh(As(Attacker), "umask 0; printf '" + row.Content + "' > '" + row.File + "'").ExitCode, 0);
        const TCommandResult r = FBench.RunWith(As(Victim), row.Args);
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        struct stat st;
        ASSERT_EQ(lstat(row.File.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, Victim);
        EXPECT_EQ(st.st_mode & 0022, 0u) << std::oct << (st.st_mode & 0777);
    }
}

// The collision names of the next seconds, each a link to the attacker's file; the victim has the
// entries' plain names already and answers Yes to every question (--overwrite).
TEST_F(NeighbourAttack, PlantedLinksAtTheCollisionNamesAreNeverWrittenThrough)
{
    const std::string package = Package(3);
    for (const bool hard : {true, false}) {
        SCOPED_TRACE(hard ? "hard links" : "symbolic links");
        const std::string folder = OpenFolder(FShared + (hard ? "/hard" : "/symbolic"));
        PutVictimsOlderFiles(folder);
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
        folders.push_back(OpenFolder(FShared + "/run" + std::to_string(run)));
        loop += "  for n in $(seq -w 0 149); do ln '" + FBait + "' '" + folders.back() +
                "/e'$n.txt 2>/dev/null; rm -f '" + folders.back() + "/e'$n.txt 2>/dev/null; done\n";
    }
    loop += "done\n";
    DecryptEachWhileTheAttackerRuns(loop, folders, package);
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

// Decrypting with the stamped names of the next seconds taken by the attacker's own files: the
// entries go on to the next numbers. With every number up to the bound taken for one entry, that
// entry alone is left out, named with its reason, and the run fails.
TEST_F(NeighbourAttack, StampedNamesTakenBeforehandAreGoneAroundOrNamed)
{
    const std::string package = Package(4);
    struct TRow
    {
        const char* Label;
        int Numbers;    // stamp, _2 ... _Numbers planted
        bool OnlyFirst; // only for e000.txt
        int ExitCode;
        const char* Tail;
    };
    const TRow rows[] = {
        {"first_stamps", 1, false, 0, nullptr},
        {"ten_numbers", 10, false, 0, nullptr},
        {"every_number", 100, true, 1, "1 fil ble ikke pakket ut: e000.txt (fant ikke et ledig navn)."},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Label);
        const std::string folder = OpenFolder(FShared + "/" + row.Label);
        PutVictimsOlderFiles(folder);
        const time_t now = time(nullptr);
        std::string plant = "cd '" + folder + "' || exit 1\n";
        for (time_t t = now; t < now + 20; ++t) {
            const std::string stamp = platform::TimeStamp(std::chrono::system_clock::from_time_t(t));
            for (const auto& [name, content] : FContents) {
                if (row.OnlyFirst && name != "e000.txt") {
                    continue;
                }
                for (int n = 1; n <= row.Numbers; ++n) {
                    plant += "echo planted > '" + name.substr(0, 4) + stamp + (n > 1 ? "_" + std::to_string(n) : "") +
                             ".txt'\n";
                }
            }
        }
        ASSERT_EQ(RunWithSh(As(Attacker), plant).ExitCode, 0);
        const TCommandResult r = FBench.RunWith(As(Victim), {"decrypt", package, "-d", folder});
        EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Error;
        const int expected = static_cast<int>(FContents.size()) - (row.ExitCode == 0 ? 0 : 1);
        EXPECT_EQ(Arrived(folder), expected) << r.Error;
        if (row.Tail) {
            EXPECT_NE(r.Error.find(row.Tail), std::string::npos) << r.Error;
        }
        EXPECT_EQ(r.Error.find("du svarte nei"), std::string::npos) << "nobody was asked: " << r.Error;
        ++AttackFigures.Runs;
        AttackFigures.Entries += static_cast<int>(FContents.size());
        AttackFigures.Arrived += Arrived(folder);
        int changed = 0;
        for (const auto& item : fs::directory_iterator(folder)) {
            struct stat st;
            if (lstat(item.path().c_str(), &st) == 0 && st.st_uid == Attacker) {
                changed += ReadFile(item.path()) != "planted\n";
            }
        }
        AttackFigures.AttackerFilesChanged += changed;
        EXPECT_EQ(changed, 0);
        EXPECT_FALSE(HasWorkFile(folder));
        EXPECT_EQ(FBench.PlaintextLeft(), 0);
    }
}

// The attacker creates the stamped names of the current second (and their first numbers) as fast
// as it can while the victim, whose files already hold the entries' names, decrypts three times.
TEST_F(NeighbourAttack, RacingStampedNamesLoseNoEntry)
{
    const std::string package = Package(20);
    std::vector<std::string> folders;
    std::string loop = "while :; do\n  s=$(date +%Y.%m.%d_%H.%M.%S)\n";
    for (int run = 0; run < 3; ++run) {
        folders.push_back(OpenFolder(FShared + "/stamped" + std::to_string(run)));
        PutVictimsOlderFiles(folders.back());
        loop += "  for n in $(seq -w 0 19); do for k in '' _2 _3; do : > '" + folders.back() +
                "/e0'$n\"_$s$k.txt\" 2>/dev/null; done; done\n";
    }
    loop += "done\n";
    DecryptEachWhileTheAttackerRuns(loop, folders, package);
}

// Three entries of one name in one package (folders are flattened): three files, whether or not
// the victim answers Yes to every question; none replaces another.
TEST_F(NeighbourAttack, SameNamedEntriesOfOneRunGiveAFileEach)
{
    reliability::THostileZip zip;
    for (const char* folder : {"a", "b", "c"}) {
        zip.Entries.push_back(reliability::Entry(std::string(folder) + "/x.txt", std::string("from ") + folder));
    }
    const std::string package = FBench.FDir / "same.zervalarkot";
    WriteFile(package, reliability::MakePackage(zip.Build(), reliability::CliPassword));
    chmod(package.c_str(), 0644);
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "--overwrite" : "no answer");
        const std::string folder = OpenFolder(FShared + (overwrite ? "/same-yes" : "/same-no"));
        std::vector<std::string> args = {"decrypt", package, "-d", folder};
        if (overwrite) {
            args.push_back("--overwrite");
        }
        const TCommandResult r = FBench.RunWith(As(Victim), args);
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        std::multiset<std::string> contents;
        for (const auto& item : fs::directory_iterator(folder)) {
            contents.insert(ReadFile(item.path()));
        }
        EXPECT_EQ(contents, (std::multiset<std::string>{"from a", "from b", "from c"})) << r.Error;
    }
}

// Files of one name from different folders, and names that differ only in case, encrypted
// together: every file is in the package under a name of its own, and the message says which
// files were renamed.
TEST_F(NeighbourAttack, SameNamedFilesEncryptedTogetherAllGoIn)
{
    const std::string sources = FBench.FDir.Mkdir("classes");
    std::vector<std::string> files = {"case/Rapport.docx", "case/rapport.docx", "elev1/oppgave.docx",
                                      "elev2/oppgave.docx", "elev3/oppgave.docx"};
    std::vector<std::string> args = {"encrypt"};
    std::multiset<std::string> expected;
    for (const std::string& file : files) {
        fs::create_directories(fs::path(sources + "/" + file).parent_path());
        WriteFile(sources + "/" + file, "content of " + file);
        chmod((sources + "/" + file).c_str(), 0644);
        args.push_back(sources + "/" + file);
        expected.insert("content of " + file);
    }
    for (const auto& item : fs::recursive_directory_iterator(sources)) {
        chmod(item.path().c_str(), item.is_directory() ? 0755 : 0644);
    }
    chmod(sources.c_str(), 0755);
    const std::string package = FShared + "/classes.zervalarkot";
    args.insert(args.end(), {"-o", package});
    const TCommandResult packed = FBench.RunWith(As(Victim), args);
    ASSERT_EQ(packed.ExitCode, 0) << packed.Error;
    EXPECT_NE(packed.Error.find("3 filer fikk nytt navn i pakken fordi andre filer har samme navn: " + sources +
                                "/case/rapport.docx ble til rapport_2.docx, " + sources +
                                "/elev2/oppgave.docx ble til oppgave_2.docx, " + sources +
                                "/elev3/oppgave.docx ble til oppgave_3.docx."),
              std::string::npos)
        << packed.Error;

    const std::string folder = OpenFolder(FShared + "/classes");
    const TCommandResult r = FBench.RunWith(As(Victim), {"decrypt", package, "-d", folder});
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    std::multiset<std::string> contents;
    for (const auto& item : fs::directory_iterator(folder)) {
        contents.insert(ReadFile(item.path()));
    }
    EXPECT_EQ(contents, expected);
}

// The attacker reads -d or -o from the victim's command line, renames the victim's folder away
// inside a parent it may write, and puts a link to its own folder in its place while the files are
// being packed: the package still goes to the folder the run opened at its start.
TEST_F(NeighbourAttack, EncryptionFolderSwappedForALinkKeepsThePackageWhereTheRunBegan)
{
    const std::string sources = FBench.FDir.Mkdir("large");
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(sources + "/large" + std::to_string(i) + ".bin");
        WriteFile(files.back(), RandomBytes(6 << 20, 90 + i));
        chmod(files.back().c_str(), 0644);
    }
    chmod(sources.c_str(), 0755);
    for (const bool output : {false, true}) {
        SCOPED_TRACE(output ? "-o" : "-d");
        const std::string above = FShared + (output ? "/above-o" : "/above-d");
        fs::create_directory(above);
        chmod(above.c_str(), 0777);
        const std::string dest = above + "/dest";
        fs::create_directory(dest);
        chown(dest.c_str(), Victim, Victim);
        const std::string elsewhere = FShared + (output ? "/attacker-o" : "/attacker-d");
        fs::create_directory(elsewhere);
        chown(elsewhere.c_str(), Attacker, Attacker);
        chmod(elsewhere.c_str(), 0777);

        std::vector<std::string> args = {"encrypt"};
        args.insert(args.end(), files.begin(), files.end());
        if (output) {
            args.insert(args.end(), {"-o", dest + "/p.zervalarkot"});
        } else {
            args.insert(args.end(), {"-d", dest});
        }
        // The swap comes once the temporary archive is being written: the files are being packed.
        std::atomic<bool> swapped = false;
        std::thread attacker([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            auto packing = [&] {
                std::error_code ec;
                for (const auto& item : fs::recursive_directory_iterator(FBench.Tmp, ec)) {
                    const std::string name = item.path().filename();
                    if (name.starts_with("~") && !name.ends_with(".tmp")) {
                        return true;
                    }
                }
                return false;
            };
            while (std::chrono::steady_clock::now() < end && !packing()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            swapped = RunWithSh(As(Attacker),
                                "mv '" + dest + "' '" + above + "/old' && ln -s '" + elsewhere + "' '" + dest + "'")
                          .ExitCode == 0;
        });
        const TCommandResult r = FBench.RunWith(As(Victim), args);
        attacker.join();
        ASSERT_TRUE(swapped) << "the swap did not happen";
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "the package went through the swapped-in link";
        int packages = 0;
        for (const auto& item : fs::directory_iterator(above + "/old")) {
            packages += item.is_regular_file() && item.path().extension() == ".zervalarkot";
        }
        EXPECT_EQ(packages, 1);
        EXPECT_FALSE(HasWorkFile(above + "/old"));
        EXPECT_EQ(FBench.PlaintextLeft(), 0);
        ++AttackFigures.Runs;
        AttackFigures.FailedRuns += r.ExitCode != 0;
    }
}

// Runs `work` as the victim in a child process; answers its exit code.
int AsVictim(const std::function<int()>& work)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(Victim, Victim, Victim) != 0 ||
            setresuid(Victim, Victim, Victim) != 0) {
            _exit(99);
        }
        _exit(work());
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A decryption that the user cancels (the window's "Avbryt", or closing a launch's progress window)
// after the attacker swapped the destination for a link to the victim's documents: the clean-up
// takes away the files the run made in the folder it opened, and not one of the victim's documents
// of the same names.
TEST_F(NeighbourAttack, CancelAfterTheDestinationWasSwappedTouchesNoneOfTheVictimsFiles)
{
    constexpr int entries = 200;
    reliability::THostileZip zip;
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "e%03d.txt", i);
        zip.Entries.push_back(reliability::Entry(name, RandomBytes(64 << 10, 500 + i), true));
    }
    const std::string package = FBench.FDir / "many.zervalarkot";
    WriteFile(package, reliability::MakePackage(zip.Build(), reliability::CliPassword));
    chmod(package.c_str(), 0644);

    const std::string documents = FBench.FDir.Mkdir("home") + "/Dokumenter";
    fs::create_directory(documents);
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/e%03d.txt", i);
        WriteFile(documents + name, "the victim's own document");
        chown((documents + name).c_str(), Victim, Victim);
    }
    chown(documents.c_str(), Victim, Victim);
    chown(fs::path(documents).parent_path().c_str(), Victim, Victim);
    const std::string above = FShared + "/cancel";
    fs::create_directory(above);
    chmod(above.c_str(), 0777);
    const std::string dest = above + "/dest";
    fs::create_directory(dest);
    chown(dest.c_str(), Victim, Victim);
    const std::string signals = FShared + "/signals";
    fs::create_directory(signals);
    chmod(signals.c_str(), 0777);

    std::thread attacker([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && !fs::exists(signals + "/at90")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        RunWithSh(As(Attacker), "mv '" + dest + "' '" + above + "/old' && ln -s '" + documents + "' '" + dest +
                                    "' && : > '" + signals + "/swapped'");
    });
    const int result = AsVictim([&] {
        setenv("TMPDIR", FBench.Tmp.c_str(), 1);
        TOperationProgress progress;
        progress.OnChange = [&](int percent, const std::string&) {
            if (percent >= 90 && !progress.CancelRequested()) {
                WriteFile(signals + "/at90", "");
                for (int i = 0; i < 20000 && !fs::exists(signals + "/swapped"); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                progress.Cancel();
            }
        };
        return Decrypt(reliability::CliPassword, package, dest, &progress) == TPackageResult::Canceled ? 0 : 1;
    });
    attacker.join();
    ASSERT_TRUE(fs::exists(signals + "/swapped")) << "the swap did not happen";
    EXPECT_EQ(result, 0) << "the run was not cancelled";
    int untouched = 0;
    for (const auto& item : fs::directory_iterator(documents)) {
        untouched += ReadFile(item.path()) == "the victim's own document";
    }
    std::printf("cancel after the swap: %d of %d of the victim's documents untouched\n", untouched, entries);
    EXPECT_EQ(untouched, entries);
    EXPECT_TRUE(fs::is_empty(above + "/old")) << "the run's own files stay after the cancel";
    EXPECT_EQ(FBench.PlaintextLeft(), 0);
}

} // namespace
