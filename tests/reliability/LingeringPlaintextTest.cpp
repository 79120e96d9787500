// LingeringPlaintextTest.cpp -- plaintext that must not outlive or leak from a run of larkot-cli:
// a failing entry, a kill -9 at several points followed by the next start, SIGTERM during a long
// decrypt, the temporary archive's mode during a run, core dumps, and special files (FIFOs) in the
// way of every file the program reads.
#include "reliability/CliBench.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace testing_support;
using reliability::TCliBench;
namespace fs = std::filesystem;

namespace {

// larkot-cli started in the background with the bench's environment.
class TRunning
{
public:
    TRunning(const TCliBench& bench, const std::vector<std::string>& args, const std::vector<std::string>& prefix = {})
    {
        std::vector<std::string> argv = prefix;
        argv.push_back(bench.Cli);
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"LARKOT_PASSWORD=" + std::string(reliability::CliPassword),
                                        "TMPDIR=" + bench.Tmp, "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
        if (const char* road = getenv("LARKOT_NO_TMPFILE")) {
            env.push_back(std::string("LARKOT_NO_TMPFILE=") + road); // the named road, when the suite runs on it
        }
        std::vector<char*> cargv;
        for (std::string& a : argv) {
            cargv.push_back(a.data());
        }
        cargv.push_back(nullptr);
        std::vector<char*> cenv;
        for (std::string& e : env) {
            cenv.push_back(e.data());
        }
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The program starts with every signal at its default, as from a shell (this process
        // ignores SIGPIPE, which a child would inherit).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawnp(&FPid, cargv[0], &actions, &attributes, cargv.data(), cenv.data()) != 0) {
            FPid = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TRunning()
    {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            Wait();
        }
    }
    pid_t Pid() const { return FPid; }
    // The exit code, or 128 + the signal that ended it.
    int Wait()
    {
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        FSignaled = WIFSIGNALED(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Whether the last Wait found the program killed by a signal rather than ended by itself.
    bool Signaled() const { return FSignaled; }

private:
    pid_t FPid = -1;
    bool FSignaled = false;
};

// Polls until the condition holds or ten seconds pass.
bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return false;
}

// Temporary archives (not the reservations) in the bench's temporary folder.
std::vector<std::string> Archives(const TCliBench& bench)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(bench.Tmp, ec)) {
        const std::string name = item.path().filename();
        if (name.starts_with("~") && !name.ends_with(".tmp")) {
            found.push_back(item.path());
        }
    }
    return found;
}

// The reservation files in the bench's temporary folder; every run makes a new one.
std::set<std::string> Reservations(const TCliBench& bench)
{
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(bench.Tmp, ec)) {
        const std::string name = item.path().filename();
        if (name.starts_with("~") && name.ends_with(".tmp")) {
            found.insert(item.path());
        }
    }
    return found;
}

// Whether the program extracts into `folder` through nameless (O_TMPFILE) files, linked under
// their names; otherwise through work names, renamed.
bool NamelessRoad(const std::string& folder)
{
    const char* off = getenv("LARKOT_NO_TMPFILE");
    if (off && std::string(off) == "1") {
        return false;
    }
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

// Work files, ours or any other, are hidden; finished files are not.
bool HasHiddenFile(const std::string& folder)
{
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        if (item.path().filename().string().front() == '.') {
            return true;
        }
    }
    return false;
}

class Lingering : public testing::Test
{
protected:
    // A package of several large entries, so that a run takes long enough to be caught in it.
    std::string BigPackage(int entries = 6, size_t size = 6 << 20)
    {
        std::vector<std::string> args = {"encrypt"};
        const std::string sources = FBench.FDir.Mkdir("big");
        for (int i = 0; i < entries; ++i) {
            const std::string file = sources + "/big" + std::to_string(i) + ".bin";
            WriteFile(file, RandomBytes(size, 70 + i));
            args.push_back(file);
        }
        const std::string package = FBench.FDir / "big.zervalarkot";
        args.insert(args.end(), {"-o", package});
        EXPECT_EQ(FBench.RunWith({}, args).ExitCode, 0);
        return package;
    }

    TCliBench FBench;
};

// Encryption's temporary archive is private from its first byte to its end; decryption reads
// the package as its archive and writes none.
TEST_F(Lingering, TemporaryArchiveIsPrivateForItsWholeLife)
{
    const std::string package = BigPackage();
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        const std::string dest = FBench.FDir.Mkdir(encrypt ? "enc" : "dec");
        std::vector<std::string> args = {"decrypt", package, "-d", dest};
        if (encrypt) {
            args = {"encrypt", FBench.FDir / "big/big0.bin", FBench.FDir / "big/big1.bin", "-o",
                    dest + "/x.zervalarkot"};
        }
        std::atomic<bool> done = false;
        std::set<unsigned> modes;
        std::thread sampler([&] {
            while (!done) {
                for (const std::string& archive : Archives(FBench)) {
                    struct stat st;
                    if (lstat(archive.c_str(), &st) == 0) {
                        modes.insert(st.st_mode & 07777);
                    }
                }
            }
        });
        const TCommandResult r = FBench.RunWith({}, args);
        done = true;
        sampler.join();
        EXPECT_EQ(r.ExitCode, 0) << r.Error;
        if (!encrypt) {
            EXPECT_TRUE(modes.empty()) << "decryption wrote a temporary archive";
            EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 6);
            continue;
        }
        ASSERT_FALSE(modes.empty()) << "no temporary archive was seen";
        EXPECT_EQ(modes, std::set<unsigned>{0600});
    }
}

// Killed at several points of an encryption and a decryption; the next start of the program, even
// one that ends at the login with a wrong password, leaves no plaintext anywhere.
// The program makes itself non-dumpable, so only root can read its descriptors in /proc: without
// them a nameless file being extracted cannot be seen.
bool CanSeeNamelessFiles(const std::string& folder) { return geteuid() == 0 || !NamelessRoad(folder); }

constexpr const char* NoDescriptors = "needs root to see the program's descriptors (it is non-dumpable)";

TEST_F(Lingering, StartAfterKillNineRemovesWhatTheKilledRunLeft)
{
    const std::string package = BigPackage();
    const std::string dest = FBench.FDir.Mkdir("dest");
    if (!CanSeeNamelessFiles(dest)) {
        GTEST_SKIP() << NoDescriptors;
    }
    int caughtWorkFiles = 0;
    for (const bool encrypt : {false, true}) {
        for (const int point : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(encrypt ? "encrypt" : "decrypt") + " point " + std::to_string(point));
            std::vector<std::string> args = {"decrypt", package, "-d", dest};
            if (encrypt) {
                args = {"encrypt", FBench.FDir / "big/big0.bin", FBench.FDir / "big/big1.bin", "-o",
                        dest + "/out" + std::to_string(point) + ".zervalarkot"};
            }
            const std::set<std::string> reservationsBefore = Reservations(FBench);
            TRunning run(FBench, args);
            // 0: the run has begun (encrypt: its temporary archive is there; decrypt, which writes
            // none: its reservation is); 1: a few ms later; 2: a file is being extracted or the
            // package written; 3: later on.
            ASSERT_TRUE(WaitFor(
                [&] { return encrypt ? !Archives(FBench).empty() : Reservations(FBench) != reservationsBefore; }));
            if (point == 1 || point == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(point == 1 ? 5 : 60));
            }
            if (point == 2) {
                // decrypt: a file being extracted (under a work name or none yet); encrypt: the
                // package being written
                EXPECT_TRUE(WaitFor([&] { return encrypt ? HasHiddenFile(dest) : HasWorkFile(dest); }));
            }
            kill(run.Pid(), SIGKILL);
            run.Wait();
            caughtWorkFiles += HasWorkFile(dest);

            const TCommandResult next = testing_support::Run({FBench.Cli, "test", package}, "",
                                                             {"LARKOT_PASSWORD=wrong", "TMPDIR=" + FBench.Tmp});
            EXPECT_EQ(next.ExitCode, 3) << next.Error;
            EXPECT_EQ(FBench.PlaintextLeft(), 0);
            EXPECT_FALSE(HasHiddenFile(dest));
        }
    }
    std::printf("kill -9 during a run: %d of 8 kills left a work file in the destination; none after the next start\n",
                caughtWorkFiles);
}

// A decryption killed while it writes an entry under a work name (the road of network homes and
// FAT sticks, which cannot make nameless files): the destination named relative to the run's own
// folder, renamed after the kill, or with a line feed in its name. The next start, from another
// folder, finds the work file by the folder's device and inode and removes it, and the killed
// run's reservation goes with it.
TEST_F(Lingering, KilledRunsWorkFileGoesWhereverItsFolderWent)
{
    const std::string package = BigPackage();
    struct TCase
    {
        const char* Name;
        const char* Destination; // relative to the run's working folder
        const char* After;       // the destination's name at the next start
    };
    const TCase cases[] = {
        {"relative", "dec", "dec"},
        {"renamed", "dec", "dec-old"},
        {"line feed", "dec\nx", "dec\nx"},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string base = FBench.FDir.Mkdir("run" + std::to_string(n++));
        ASSERT_EQ(mkdir((base + "/" + c.Destination).c_str(), 0700), 0);
        TRunning run(FBench, {"decrypt", package, "-d", c.Destination}, {"env", "-C", base, "LARKOT_NO_TMPFILE=1"});
        const std::string destination = base + "/" + c.Destination;
        ASSERT_TRUE(WaitFor([&] { return HasHiddenFile(destination); }));
        kill(run.Pid(), SIGKILL);
        run.Wait();
        const std::string after = base + "/" + c.After;
        if (destination != after) {
            ASSERT_EQ(rename(destination.c_str(), after.c_str()), 0);
        }
        ASSERT_TRUE(HasHiddenFile(after));

        const TCommandResult next =
            testing_support::Run({FBench.Cli, "test", package}, "", {"LARKOT_PASSWORD=wrong", "TMPDIR=" + FBench.Tmp});
        EXPECT_EQ(next.ExitCode, 3) << next.Error;
        EXPECT_FALSE(HasHiddenFile(after));
        EXPECT_EQ(FBench.PlaintextLeft(), 0);
        EXPECT_TRUE(Reservations(FBench).empty());
    }
}

// A teacher's decryption into a folder inside a shared folder that the group may write (no sticky
// bit) is killed. The neighbour renames the teacher's folder and makes one of his own under its
// name, holding a file named as the run's work file. The teacher's next start removes the work
// file from the renamed folder, found by its device and inode, and leaves the neighbour's file.
TEST_F(Lingering, NeighbourRenamingTheKilledRunsFolderKeepsNothing)
{
    if (!reliability::CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
    }
    constexpr unsigned Teacher = 65534;
    constexpr unsigned Neighbour = 65533;
    auto as = [](unsigned uid, std::vector<std::string> then) {
        std::vector<std::string> argv = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                         "--clear-groups"};
        argv.insert(argv.end(), then.begin(), then.end());
        return argv;
    };
    const std::string package = BigPackage();
    FBench.OpenTo(Teacher, Teacher);
    const std::string shared = FBench.FDir.Mkdir("shared");
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string dest = shared + "/dec";
    ASSERT_EQ(testing_support::Run(as(Teacher, {"mkdir", "-m", "0755", dest})).ExitCode, 0);

    TRunning run(FBench, {"decrypt", package, "-d", dest}, as(Teacher, {"env", "LARKOT_NO_TMPFILE=1"}));
    ASSERT_TRUE(WaitFor([&] { return HasHiddenFile(dest); }));
    kill(run.Pid(), SIGKILL);
    run.Wait();
    std::string workName;
    for (const auto& item : fs::directory_iterator(dest)) {
        if (item.path().filename().string().front() == '.') {
            workName = item.path().filename();
        }
    }
    ASSERT_FALSE(workName.empty());
    const std::string renamed = shared + "/kept";
    const std::string planted = dest + "/" + workName;
    ASSERT_EQ(testing_support::Run(as(Neighbour, {"sh", "-c", "mv \"$1\" \"$2\" && mkdir \"$1\" && echo mine > \"$3\"",
                                                  "sh", dest, renamed, planted}))
                  .ExitCode,
              0);
    ASSERT_TRUE(fs::exists(renamed + "/" + workName));

    const TCommandResult next = testing_support::Run(as(Teacher, {FBench.Cli, "test", package}), "",
                                                     {"LARKOT_PASSWORD=wrong", "TMPDIR=" + FBench.Tmp});
    EXPECT_EQ(next.ExitCode, 3) << next.Error;
    EXPECT_FALSE(HasHiddenFile(renamed)) << "the killed run's plaintext stays in the renamed folder";
    EXPECT_EQ(ReadFile(planted), "mine\n");
    EXPECT_EQ(FBench.PlaintextLeft(), 0);
}

// Forty encryptions at once, twice, each sweeping at its start what the others might have left:
// none finds its reservation taken from it, every one succeeds, and nothing stays behind.
TEST_F(Lingering, FortyParallelEncryptionsAllSucceedAndLeaveNothing)
{
    const std::string out = FBench.FDir.Mkdir("out");
    for (int round = 0; round < 2; ++round) {
        std::vector<std::thread> runs;
        std::atomic<int> failed = 0;
        std::string firstError;
        std::mutex lock;
        for (int i = 0; i < 40; ++i) {
            runs.emplace_back([&, i] {
                const std::string package =
                    out + "/p" + std::to_string(round) + "-" + std::to_string(i) + ".zervalarkot";
                const TCommandResult r = FBench.RunWith({}, {"encrypt", FBench.Source, "-o", package});
                if (r.ExitCode != 0) {
                    ++failed;
                    const std::lock_guard<std::mutex> guard(lock);
                    firstError = r.Error;
                }
            });
        }
        for (std::thread& run : runs) {
            run.join();
        }
        EXPECT_EQ(failed, 0) << firstError;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 80);
    EXPECT_EQ(FBench.PlaintextLeft(), 0);
    EXPECT_TRUE(Reservations(FBench).empty());
}

TEST_F(Lingering, SigtermDuringALongDecryptEndsWith143AndLeavesNothing)
{
    const std::string package = BigPackage();
    const std::string dest = FBench.FDir.Mkdir("dest");
    if (!CanSeeNamelessFiles(dest)) {
        GTEST_SKIP() << NoDescriptors;
    }
    for (const bool extracting : {false, true}) {
        SCOPED_TRACE(extracting ? "extracting" : "decrypting");
        const std::set<std::string> reservationsBefore = Reservations(FBench);
        TRunning run(FBench, {"decrypt", package, "-d", dest});
        // Decrypting: the run has begun (its reservation is there) and extracts nothing yet.
        ASSERT_TRUE(
            WaitFor([&] { return extracting ? HasWorkFile(dest) : Reservations(FBench) != reservationsBefore; }));
        kill(run.Pid(), SIGTERM);
        EXPECT_EQ(run.Wait(), 143);
        EXPECT_EQ(FBench.PlaintextLeft(), 0);
        EXPECT_FALSE(HasWorkFile(dest));
        for (const auto& item : fs::directory_iterator(dest)) {
            fs::remove(item.path());
        }
    }
}

TEST_F(Lingering, RunningProgramIsNotDumpable)
{
    if (!reliability::CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv: for root /proc tells nothing";
    }
    FBench.OpenTo(65534, 65534);
    // Waiting for the password on a pipe that stays open: the process lives until it is killed.
    const TCommandResult r =
        testing_support::Run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                              "sleep 5 2>/dev/null | \"$0\" hash & pid=$!; sleep 0.5; "
                              "stat -c %u /proc/$pid/status; awk '/Max core file size/ {print $5, $6}' "
                              "/proc/$pid/limits; kill $pid",
                              FBench.Cli});
    // A process that is not dumpable has its /proc files owned by root, not by its own user.
    EXPECT_EQ(r.Output.substr(0, r.Output.find('\n')), "0") << r.Output << r.Error;
    EXPECT_NE(r.Output.find("\n0 0\n"), std::string::npos) << r.Output;
}

// A FIFO where a file is read: refused at once with the program's own or the plain-file message, never a hang.
TEST_F(Lingering, FifoInTheWayIsRefusedAtOnce)
{
    const std::string package = BigPackage(1, 1000);
    const std::string fifo = FBench.FDir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct TFifoCase
    {
        const char* Name;
        std::vector<std::string> Args;
    };
    const std::string dest = FBench.FDir.Mkdir("dest");
    const TFifoCase cases[] = {
        {"package", {"decrypt", fifo, "-d", dest}},
        {"list_package", {"list", fifo}},
        {"source", {"encrypt", fifo, "-o", dest + "/p.zervalarkot"}},
        {"password_file", {"decrypt", package, "-d", dest, "--password-file", fifo}},
    };
    for (const TFifoCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCommandResult r = FBench.RunWith({"timeout", "-s", "KILL", "10"}, c.Args);
        EXPECT_EQ(r.ExitCode, 1) << r.Error;
        EXPECT_NE(r.Error.find("er ikke en vanlig fil"), std::string::npos) << r.Error;
    }
    // Planted in the temporary folder as a reservation and as an archive name: the sweep and the
    // operation pass them by.
    FBench.RunWith({}, {"test", package});
    const std::string folder = FBench.Tmp + "/zervalarkot-" + std::to_string(getuid());
    ASSERT_TRUE(fs::is_directory(folder));
    for (const char* name : {"~AAAA.tmp", "~BBBB.tmp", "~BBBB.zip", ".~BBBB.zip.x.part"}) {
        ASSERT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0);
    }
    const TCommandResult r = FBench.RunWith({"timeout", "-s", "KILL", "10"}, {"decrypt", package, "-d", dest});
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    EXPECT_TRUE(fs::exists(dest + "/big0.bin"));
}

// The second file cannot be moved to its name (an injected EIO on its rename, or on its link where
// files are nameless until complete): it leaves nothing under its name and no work file, the first
// stays, and the run says so and fails.
TEST_F(Lingering, FailingEntryLeavesNoFileAndNoWorkFile)
{
    if (!HaveProgram("strace")) {
        GTEST_SKIP() << "needs strace";
    }
    const std::string package = BigPackage(3, 1000);
    const std::string dest = FBench.FDir.Mkdir("dest");
    // The run's first link is its reservation's, in the temporary folder (the named road's too).
    const bool nameless = NamelessRoad(dest);
    const std::string call = nameless ? "linkat" : "renameat2";
    const std::string when = nameless ? "3" : "2";
    const TCommandResult r = FBench.RunWith(
        {"strace", "-f", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + call + ":error=EIO:when=" + when},
        {"decrypt", package, "-d", dest});
    if (r.Error.find("strace:") != std::string::npos && r.ExitCode != 1) {
        GTEST_SKIP() << "strace cannot trace here: " << r.Error;
    }
    EXPECT_EQ(r.ExitCode, 1) << r.Error;
    EXPECT_NE(r.Error.find("1 fil ble ikke pakket ut: big1.bin (kunne ikke skrives)."), std::string::npos) << r.Error;
    EXPECT_EQ(ReadFile(dest + "/big0.bin"), RandomBytes(1000, 70));
    EXPECT_FALSE(fs::exists(dest + "/big1.bin"));
    EXPECT_EQ(ReadFile(dest + "/big2.bin"), RandomBytes(1000, 72));
    EXPECT_FALSE(HasWorkFile(dest));
    EXPECT_EQ(FBench.PlaintextLeft(), 0);
}

// A write into the second entry's work file fails (an injected EIO): the run ends with the
// write error in Norwegian, naming the folder and the system's reason, and takes back what it
// wrote: the first entry, finished before, goes too; no work file is left and no plaintext
// lingers. The write to inject is found in a traced run first.
TEST_F(Lingering, FailingWriteLeavesNoFileAndNoWorkFile)
{
    if (!HaveProgram("strace")) {
        GTEST_SKIP() << "needs strace";
    }
    if (geteuid() != 0) {
        GTEST_SKIP() << NoDescriptors << " (strace -y names them from /proc)";
    }
    const std::string package = BigPackage(3, 200000);
    const std::string probe = FBench.FDir.Mkdir("probe");
    const std::string log = FBench.FDir / "writes.log";
    // One thread, so that the writes come in the same order in both runs.
    const TCommandResult traced =
        FBench.RunWith({"env", "LARKOT_THREADS=1", "strace", "-f", "-y", "-o", log, "-e", "trace=write"},
                       {"decrypt", package, "-d", probe});
    if (traced.ExitCode != 0) {
        GTEST_SKIP() << "strace cannot trace here: " << traced.Error;
    }
    // The writes in order; the first one into a work file of the probe folder after the first
    // entry's is the second entry's first write.
    std::istringstream lines(ReadFile(log));
    std::string line;
    std::vector<std::string> workFiles;
    int index = 0;
    int target = 0;
    while (std::getline(lines, line)) {
        if (line.find(" write(") == std::string::npos || line.find("resumed>") != std::string::npos) {
            continue;
        }
        ++index;
        const size_t at = line.find("<" + probe + "/");
        // A work name, or a file without a name yet (strace -y: "<probe/#inode>(deleted)").
        if (at == std::string::npos ||
            (line.find(".part>") == std::string::npos && line.find(">(deleted)") == std::string::npos)) {
            continue;
        }
        const std::string file = line.substr(at, line.find('>', at) - at);
        if (std::find(workFiles.begin(), workFiles.end(), file) == workFiles.end()) {
            workFiles.push_back(file);
            if (workFiles.size() == 2) {
                target = index;
                break;
            }
        }
    }
    ASSERT_GT(target, 0) << "no write into a second work file was seen";

    const std::string dest = FBench.FDir.Mkdir("dest");
    const TCommandResult r =
        FBench.RunWith({"env", "LARKOT_THREADS=1", "strace", "-f", "-o", "/dev/null", "-e", "trace=write", "-e",
                        "inject=write:error=EIO:when=" + std::to_string(target)},
                       {"decrypt", package, "-d", dest});
    EXPECT_EQ(r.ExitCode, 1) << r.Error << " (EIO at write " << target << ")";
    EXPECT_NE(r.Error.find("Kunne ikke skrive i mappen \"" + dest +
                           "\": Inn/ut-feil.\n"
                           "Ingen filer ble pakket ut."),
              std::string::npos)
        << r.Error;
    EXPECT_TRUE(fs::is_empty(dest)) << r.Error << " (EIO at write " << target << ")";
    EXPECT_FALSE(HasWorkFile(dest));
    EXPECT_EQ(FBench.PlaintextLeft(), 0);
}

// Every signal that ends a process by default and can be caught, during an encryption and during
// a decryption: the run ends as SIGTERM ends it, with 128 + the signal and nothing left behind.
TEST_F(Lingering, EveryTerminatingSignalEndsTheRunLikeSigterm)
{
    const std::string package = BigPackage();
    const std::string dest = FBench.FDir.Mkdir("dest");
    // clang-format off
    const std::pair<const char*, int> signals[] = {
        {"SIGINT", SIGINT},
        {"SIGTERM", SIGTERM},
        {"SIGHUP", SIGHUP},
        {"SIGQUIT", SIGQUIT},
        {"SIGPIPE", SIGPIPE},
        {"SIGXFSZ", SIGXFSZ},
        {"SIGXCPU", SIGXCPU},
        {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM},
        {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},
        {"SIGIO", SIGIO},
        {"SIGPWR", SIGPWR},
        {"SIGSTKFLT", SIGSTKFLT},
        {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMAX", SIGRTMAX},
    };
    // clang-format on
    int clean = 0;
    int runs = 0;
    for (const auto& [label, signal] : signals) {
        for (const bool encrypt : {false, true}) {
            SCOPED_TRACE(std::string(label) + (encrypt ? " encrypt" : " decrypt"));
            const std::string out = dest + "/out.zervalarkot";
            std::vector<std::string> args = {"decrypt", package, "-d", dest};
            if (encrypt) {
                args = {"encrypt", FBench.FDir / "big/big0.bin", FBench.FDir / "big/big1.bin", "-o", out};
            }
            // An encryption is caught with its temporary archive, a decryption (which writes none)
            // once its reservation is made.
            const std::set<std::string> reservationsBefore = Reservations(FBench);
            TRunning run(FBench, args);
            ASSERT_TRUE(WaitFor(
                [&] { return encrypt ? !Archives(FBench).empty() : Reservations(FBench) != reservationsBefore; }));
            kill(run.Pid(), signal);
            const int code = run.Wait();
            EXPECT_EQ(code, 128 + signal);
            EXPECT_FALSE(run.Signaled()) << "killed by the signal instead of ending by itself";
            EXPECT_EQ(FBench.PlaintextLeft(), 0);
            EXPECT_FALSE(HasHiddenFile(dest));
            if (encrypt) {
                EXPECT_FALSE(fs::exists(out)) << "a stopped encryption leaves no package";
            }
            ++runs;
            clean += code == 128 + signal && !run.Signaled() && FBench.PlaintextLeft() == 0 && !HasHiddenFile(dest);
            for (const auto& item : fs::directory_iterator(dest)) {
                fs::remove(item.path());
            }
        }
    }
    std::printf("terminating signals: %d of %d runs ended with 128 + signal and left nothing\n", clean, runs);
}

// Standard error a pipe whose reader has gone: the first message ends the run as SIGPIPE, cleanly.
TEST_F(Lingering, ClosedPipeEndsTheRunCleanly)
{
    if (!HaveProgram("bash")) {
        GTEST_SKIP() << "needs bash";
    }
    const std::string package = BigPackage(2, 1 << 20);
    const std::string dest = FBench.FDir.Mkdir("dest");
    for (const bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        // SIGPIPE at its default, as from a terminal's shell (this process ignores it).
        const std::string command =
            "env --default-signal=PIPE " +
            (encrypt ? "'" + FBench.Cli + "' encrypt '" + FBench.Source + "' -o '" + dest + "/out.zervalarkot'"
                     : "'" + FBench.Cli + "' decrypt '" + package + "' -d '" + dest + "'");
        const TCommandResult r = testing_support::Run(
            {"bash", "-c", command + " 2>&1 | (exec 0<&-); echo \"${PIPESTATUS[0]}\""}, "",
            {"LARKOT_PASSWORD=" + std::string(reliability::CliPassword), "TMPDIR=" + FBench.Tmp, "LC_ALL=C.UTF-8"});
        EXPECT_EQ(r.Output, "141\n") << r.Error;
        EXPECT_EQ(FBench.PlaintextLeft(), 0);
        EXPECT_FALSE(HasHiddenFile(dest));
    }
}

// What is in the temporary folder after the runs: everything but the given folder names.
std::vector<std::string> TmpEntries(const std::string& tmp)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(tmp, ec)) {
        found.push_back(fs::relative(item.path(), tmp));
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The victim's usual temporary folder name taken first by another user (it is in a shared TMPDIR):
// kill -9 during a run, then the next start, leaves no plaintext, and normal runs leave nothing of
// their own either way, no reservation and no fresh folder.
TEST_F(Lingering, SquattedTemporaryFolderLeavesNothingAfterKillOrNormalEnd)
{
    if (!reliability::CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
    }
    constexpr unsigned victim = 65534;
    constexpr unsigned attacker = 65533;
    const std::vector<std::string> asVictim = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const std::string package = BigPackage();
    chmod(package.c_str(), 0644);
    FBench.OpenTo(victim, victim);
    for (const auto& item : fs::directory_iterator(FBench.FDir / "big")) {
        chmod(item.path().c_str(), 0644);
    }
    chmod((FBench.FDir / "big").c_str(), 0755);
    const std::string dest = FBench.FDir.Mkdir("dest");
    chown(dest.c_str(), victim, victim);
    const std::string usual = "zervalarkot-" + std::to_string(victim);

    for (const bool squatted : {true, false}) {
        SCOPED_TRACE(squatted ? "squatted" : "usual");
        const std::string tmp = FBench.FDir / (squatted ? "shared-tmp" : "own-tmp");
        fs::create_directory(tmp);
        chmod(tmp.c_str(), 01777);
        FBench.Tmp = tmp;
        if (squatted) {
            fs::create_directory(tmp + "/" + usual);
            chown((tmp + "/" + usual).c_str(), attacker, attacker);
            chmod((tmp + "/" + usual).c_str(), 0777);
        }
        const std::vector<std::string> before = TmpEntries(tmp);
        int plaintextAfterStart = 0;
        for (const bool encrypt : {false, true}) {
            for (const int delay : {0, 30}) {
                std::vector<std::string> args = {"decrypt", package, "-d", dest};
                if (encrypt) {
                    args = {"encrypt", FBench.FDir / "big/big0.bin", FBench.FDir / "big/big1.bin", "-o",
                            dest + "/killed.zervalarkot"};
                }
                const std::set<std::string> reservationsBefore = Reservations(FBench);
                TRunning run(FBench, args, asVictim);
                ASSERT_TRUE(WaitFor(
                    [&] { return encrypt ? !Archives(FBench).empty() : Reservations(FBench) != reservationsBefore; }));
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                kill(run.Pid(), SIGKILL);
                run.Wait();
                const TCommandResult next = FBench.RunWith(asVictim, {"test", package});
                EXPECT_EQ(next.ExitCode, 0) << next.Error;
                plaintextAfterStart += FBench.PlaintextLeft();
                EXPECT_EQ(FBench.PlaintextLeft(), 0);
                EXPECT_FALSE(HasHiddenFile(dest));
                for (const auto& item : fs::directory_iterator(dest)) {
                    fs::remove(item.path());
                }
            }
        }
        std::printf("%s temporary folder: 4 kill -9, %d plaintext files after the next start\n",
                    squatted ? "squatted" : "usual", plaintextAfterStart);
        // The killed runs' reservations go once they are a few seconds old: they are made a
        // minute old here instead of waiting.
        std::error_code ec;
        for (const auto& item : fs::recursive_directory_iterator(tmp, ec)) {
            if (item.path().filename().string().ends_with(".tmp")) {
                const struct timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
                utimensat(AT_FDCWD, item.path().c_str(), old, AT_SYMLINK_NOFOLLOW);
            }
        }
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"encrypt", FBench.FDir / "big/big0.bin", "-o", dest + "/p.zervalarkot"},
              std::vector<std::string>{"decrypt", dest + "/p.zervalarkot", "-d", dest},
              std::vector<std::string>{"list", dest + "/p.zervalarkot"},
              std::vector<std::string>{"test", dest + "/p.zervalarkot"}}) {
            const TCommandResult r = FBench.RunWith(asVictim, args);
            EXPECT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Error;
        }
        std::vector<std::string> expected = before;
        if (!squatted) {
            expected.push_back(usual); // the user's own folder stays, empty
        }
        EXPECT_EQ(TmpEntries(tmp), expected) << "a run left something of its own";
        EXPECT_FALSE(HasHiddenFile(dest));
    }
}

} // namespace
