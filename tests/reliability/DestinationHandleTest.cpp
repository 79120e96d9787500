// DestinationHandleTest.cpp -- larkot-cli's destination taken once, by its path, and then only
// through the folder it opened: strace names the path in one open; a package whose declared sizes
// it cannot hold is damage before anything is created; a failing disk or a package read that
// fails takes back every file the run wrote; and with two real users, another user's open folder
// is refused and a folder others can change or move is named in a warning before the run writes.
#include "reliability/CliBench.h"
#include "reliability/HostileZip.h"
#include "reliability/ReliabilityHarness.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using namespace reliability;
namespace fs = std::filesystem;

namespace {

bool HaveStrace()
{
#if defined(__SANITIZE_ADDRESS__)
    return false; // AddressSanitizer's own calls would be counted with the program's
#else
    return HaveProgram("strace") && Run({"strace", "-qq", "-o", "/dev/null", "true"}).ExitCode == 0;
#endif
}

// The lines of an strace log that hold `text`, the program's own start left out.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos && line.find("execve(") == std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

struct TNamingCase
{
    const char* Name;
    std::vector<std::string> Args; // @dest, @pkg and @src stand for the bench's paths
};

std::ostream& operator<<(std::ostream& out, const TNamingCase& c) { return out << c.Name; }

const TNamingCase NamingCases[] = {
    {"decrypt_into_folder", {"decrypt", "@pkg", "-d", "@dest"}},
    {"encrypt_into_folder", {"encrypt", "@src", "-d", "@dest"}},
    {"encrypt_to_package", {"encrypt", "@src", "-o", "@dest/named.zervalarkot"}},
};

class DestinationNaming : public testing::TestWithParam<TNamingCase>
{
};

// Every system call that takes a file name: the destination's path appears in exactly one, the
// open of the folder itself; its kind, the write probe, the free space, the names, the work files
// and the package all go through that descriptor.
TEST_P(DestinationNaming, TheFolderIsNamedOnlyInItsOpen)
{
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace cannot trace here, or the build has AddressSanitizer";
    }
    TCliBench bench;
    const std::string package = bench.FDir / "in.zervalarkot";
    ASSERT_EQ(bench.RunWith({}, {"encrypt", bench.Source, "-o", package}).ExitCode, 0);
    const std::string dest = bench.FDir.Mkdir("destination-by-handle");
    std::vector<std::string> args;
    for (std::string arg : GetParam().Args) {
        for (const auto& [mark, path] :
             {std::pair<std::string, std::string>{"@dest", dest}, {"@pkg", package}, {"@src", bench.Source}}) {
            if (arg.starts_with(mark)) {
                arg = path + arg.substr(mark.size());
            }
        }
        args.push_back(arg);
    }
    const std::string log = bench.FDir / "files.log";
    const TCommandResult r = bench.RunWith({"strace", "-f", "-qq", "-s", "4096", "-o", log, "-e", "trace=%file"}, args);
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    // The reservation's note asks the open descriptor for the folder's path (readlink of
    // /proc/self/fd/N): the answer holds the path, the call names only the descriptor.
    std::vector<std::string> named;
    for (const std::string& line : LinesWith(log, "\"" + dest)) {
        if (line.find("readlink(\"/proc/self/fd/") == std::string::npos) {
            named.push_back(line);
        }
    }
    ASSERT_EQ(named.size(), 1u) << Joined(named);
    // One open without following any link (openat2's RESOLVE_NO_SYMLINKS), or plain openat.
    EXPECT_TRUE(named[0].find("openat(AT_FDCWD, \"" + dest + "\", ") != std::string::npos ||
                named[0].find("openat2(AT_FDCWD, \"" + dest + "\", ") != std::string::npos)
        << named[0];
    EXPECT_NE(named[0].find("O_DIRECTORY"), std::string::npos) << named[0];
    EXPECT_FALSE(fs::is_empty(dest));
}

INSTANTIATE_TEST_SUITE_P(Commands, DestinationNaming, testing::ValuesIn(NamingCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- declared sizes the package cannot hold ---

// A real first entry of `realBytes` zeros, then `declared` as the second entry's size through
// zip64 blocks in both headers, with a few bytes of data: the sum wraps past 2^64 when the two
// are added without care.
std::string WrappingSizes(uint64_t realBytes, uint64_t declared)
{
    THostileZip z;
    z.Entries.push_back(Entry("big.bin", std::string(realBytes, '\0'), true));
    THostileEntry bogus = Entry("bogus.bin", "a few bytes", true);
    const auto compressed = static_cast<uint64_t>(RawDeflate(bogus.Content).size());
    bogus.LUncompressed = bogus.CUncompressed = 0xFFFFFFFF;
    bogus.LCompressed = 0xFFFFFFFF;
    bogus.LExtra = Le16(0x0001) + Le16(16) + Le64(declared) + Le64(compressed);
    bogus.CExtra = Le16(0x0001) + Le16(8) + Le64(declared);
    z.Entries.push_back(bogus);
    return z.Build();
}

struct TDeclaredCase
{
    const char* Name;
    std::string (*Make)();
};

std::ostream& operator<<(std::ostream& out, const TDeclaredCase& c) { return out << c.Name; }

const TDeclaredCase DeclaredCases[] = {
    {"sum_wraps_past_2_64", [] { return WrappingSizes(8 << 20, UINT64_MAX - (4 << 20) + 1); }},
    {"deflated_beyond_1032_to_1",
     [] {
         THostileZip z;
         z.Entries.push_back(Entry("a.txt", "alpha alpha alpha\n"));
         THostileEntry e = Entry("b.bin", std::string(100000, 'b'), true);
         e.LUncompressed = e.CUncompressed = static_cast<uint32_t>(RawDeflate(e.Content).size() * 1032 + 1);
         z.Entries.push_back(e);
         return z.Build();
     }},
    {"stored_beyond_its_data",
     [] {
         THostileZip z;
         z.Entries.push_back(Entry("a.txt", "alpha alpha alpha\n"));
         THostileEntry e = Entry("b.txt", "bravo");
         e.LUncompressed = e.CUncompressed = 6;
         z.Entries.push_back(e);
         return z.Build();
     }},
};

class DeclaredSizes : public testing::TestWithParam<TDeclaredCase>
{
};

// The verdict comes before any file, work file or folder is made in the destination: the traced
// run creates nothing there, and the package is called damaged.
TEST_P(DeclaredSizes, AreDamageBeforeAnythingIsWritten)
{
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace cannot trace here, or the build has AddressSanitizer";
    }
    TCliBench bench;
    const std::string package = bench.FDir.Write("sizes.zervalarkot", MakePackage(GetParam().Make(), CliPassword));
    const std::string dest = bench.FDir.Mkdir("dest");
    const std::string log = bench.FDir / "creates.log";
    const TCommandResult r =
        bench.RunWith({"strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=openat,mkdirat,linkat,renameat2,renameat"},
                      {"decrypt", package, "-d", dest});
    EXPECT_EQ(r.ExitCode, 1) << r.Error;
    EXPECT_NE(r.Error.find("Filen er skadet"), std::string::npos) << r.Error;
    std::vector<std::string> made;
    for (const std::string& line : LinesWith(log, "<" + dest + ">")) {
        // The command line's write probe comes before the package is read, as its check.
        if (line.find("\"asdf") != std::string::npos || line.find("/asdf") != std::string::npos) {
            continue;
        }
        const bool creates = line.find("O_CREAT") != std::string::npos || line.find("O_TMPFILE") != std::string::npos ||
                             line.find("mkdirat(") != std::string::npos || line.find("linkat(") != std::string::npos ||
                             line.find("rename") != std::string::npos;
        if (creates) {
            made.push_back(line);
        }
    }
    EXPECT_TRUE(made.empty()) << Joined(made);
    EXPECT_TRUE(fs::is_empty(dest));
}

INSTANTIATE_TEST_SUITE_P(Packages, DeclaredSizes, testing::ValuesIn(DeclaredCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- failures after the extraction began ---

struct TLateFailure
{
    const char* Name;
    const char* Call;  // the system call the failure is injected into
    const char* Error; // its errno
    const char* Message;
    const char* From = ""; // "+": every call from there on fails (a disk that has gone bad)
};

std::ostream& operator<<(std::ostream& out, const TLateFailure& c) { return out << c.Name; }

const TLateFailure LateFailures[] = {
    {"disk_full", "write", "ENOSPC",
     "Kunne ikke skrive i mappen \"@dest\": Ikke mer plass på enheten.\nIngen filer ble pakket ut."},
    {"disk_error", "write", "EIO", "Kunne ikke skrive i mappen \"@dest\": Inn/ut-feil.\nIngen filer ble pakket ut."},
    // A single failed read of the package is read again (the stream reloads its window); a disk
    // that keeps failing is not.
    {"package_read_error", "pread64", "EIO", "Kan ikke lese \"@pkg\": Inn/ut-feil", "+"},
};

class LateFailure : public testing::TestWithParam<TLateFailure>
{
};

// Five entries of 400 KB on one thread; the failure is injected into the first call of its kind
// after the third file got its name in a clean run: the run takes all of them back and says in
// Norwegian which folder or file failed, and why.
TEST_P(LateFailure, TakesBackEveryFileTheRunWrote)
{
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace cannot trace here, or the build has AddressSanitizer";
    }
    const TLateFailure& c = GetParam();
    TCliBench bench;
    std::vector<std::string> args = {"encrypt"};
    for (int i = 0; i < 5; ++i) {
        args.push_back(bench.FDir.Write("f" + std::to_string(i) + ".bin", RandomBytes(400000, 30 + i)));
    }
    const std::string package = bench.FDir / "five.zervalarkot";
    args.insert(args.end(), {"-o", package});
    ASSERT_EQ(bench.RunWith({}, args).ExitCode, 0);

    const std::string probe = bench.FDir.Mkdir("probe");
    const std::string log = bench.FDir / "calls.log";
    const std::vector<std::string> oneThread = {"env", "LARKOT_THREADS=1", "strace", "-f", "-qq", "-o"};
    std::vector<std::string> traced = oneThread;
    traced.insert(traced.end(), {log, "-e", std::string("trace=linkat,renameat2,") + c.Call});
    ASSERT_EQ(bench.RunWith(traced, {"decrypt", package, "-d", probe}).ExitCode, 0);
    // A file gets its name by a link of the nameless file or a rename of its work file.
    int target = 0;
    int calls = 0;
    int placed = 0;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line) && target == 0;) {
        if (line.find("linkat(") != std::string::npos || line.find("renameat2(") != std::string::npos) {
            placed += line.find("= 0") != std::string::npos;
        } else if (line.find(std::string(c.Call) + "(") != std::string::npos) {
            ++calls;
            if (placed >= 3 && line.find("write(2,") == std::string::npos) {
                target = calls;
            }
        }
    }
    ASSERT_GT(target, 0) << ReadFile(log);

    const std::string dest = bench.FDir.Mkdir("dest");
    std::vector<std::string> injected = oneThread;
    injected.insert(injected.end(), {"/dev/null", "-e", std::string("trace=") + c.Call, "-e",
                                     std::string("inject=") + c.Call + ":error=" + c.Error +
                                         ":when=" + std::to_string(target) + c.From});
    const TCommandResult r = bench.RunWith(injected, {"decrypt", package, "-d", dest});
    std::string message = c.Message;
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"@dest", dest}, {"@pkg", package}}) {
        if (const size_t at = message.find(mark); at != std::string::npos) {
            message.replace(at, mark.size(), path);
        }
    }
    EXPECT_EQ(r.ExitCode, 1) << r.Error;
    EXPECT_NE(r.Error.find(message), std::string::npos) << r.Error;
    EXPECT_EQ(r.Error.find("Filen er ferdig dekryptert"), std::string::npos) << r.Error;
    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(dest)) {
        left.push_back(item.path().filename());
    }
    EXPECT_TRUE(left.empty()) << Joined(left);
    EXPECT_EQ(bench.PlaintextLeft(), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, LateFailure, testing::ValuesIn(LateFailures),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- two real users: another user's folder, and folders others can change ---

constexpr unsigned Teacher = 65534;   // nobody
constexpr unsigned Neighbour = 65533; // a second user, no account needed for setpriv

std::vector<std::string> As(unsigned uid)
{
    return {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups"};
}

struct TExposureCase
{
    const char* Name;
    unsigned ParentOwner;
    unsigned ParentMode;
    unsigned FolderOwner;
    unsigned FolderMode;
    const char* Said; // "": nothing said; else the start of the sentence before the run
    bool Written;     // the run writes there
};

std::ostream& operator<<(std::ostream& out, const TExposureCase& c) { return out << c.Name; }

constexpr const char* Warning = "Advarsel: Andre brukere kan endre innholdet i mappen ";
constexpr const char* MoveWarning = "Advarsel: Andre brukere kan flytte mappen ";
constexpr const char* Refusal = "Mappen ";
constexpr unsigned Root = 0;

const TExposureCase ExposureCases[] = {
    {"own_folder_in_own_parent", Teacher, 0755, Teacher, 0700, "", true},
    {"own_folder_in_sticky_shared_parent", Root, 01777, Teacher, 0700, "", true},
    {"own_folder_in_group_folder_without_sticky_bit", Neighbour, 0777, Teacher, 0700, MoveWarning, true},
    {"roots_open_folder_in_group_folder_without_sticky_bit", Neighbour, 0777, Root, 0777, Warning, true},
    {"roots_drop_folder", Root, 0755, Root, 01777, Warning, true},
    {"neighbours_open_folder", Root, 01777, Neighbour, 0777, Refusal, false},
    {"neighbours_sticky_open_folder", Root, 01777, Neighbour, 01777, Refusal, false},
    {"neighbours_folder_only_he_may_write", Root, 01777, Neighbour, 0755, "", false},
};

class FolderExposure : public testing::TestWithParam<TExposureCase>
{
};

// The teacher decrypts and encrypts into the folder, as herself: a folder others can change or
// move is named in one warning sentence before anything is written, and the run goes on; another
// user's folder that others may write in is refused in one sentence and nothing is written there.
TEST_P(FolderExposure, IsSaidInOneSentenceBeforeTheRunWrites)
{
    if (!CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
    }
    const TExposureCase& c = GetParam();
    TCliBench bench;
    bench.OpenTo(Teacher, Teacher);
    const std::string package = bench.FDir / "in.zervalarkot";
    ASSERT_EQ(bench.RunWith({}, {"encrypt", bench.Source, "-o", package}).ExitCode, 0);
    chmod(package.c_str(), 0644);
    const std::string parent = bench.FDir.Mkdir("parent");
    const std::string folder = parent + "/folder";
    fs::create_directory(folder);
    ASSERT_EQ(chown(folder.c_str(), c.FolderOwner, c.FolderOwner), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
    ASSERT_EQ(chown(parent.c_str(), c.ParentOwner, c.ParentOwner), 0);
    ASSERT_EQ(chmod(parent.c_str(), c.ParentMode), 0);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"decrypt", package, "-d", folder},
                                                 std::vector<std::string>{"encrypt", bench.Source, "-d", folder}}) {
        const TCommandResult r = bench.RunWith(As(Teacher), args);
        if (r.ExitCode == 126 || r.ExitCode == 127) {
            GTEST_SKIP() << "the unprivileged user cannot run the copied program here: " << r.Error;
        }
        const std::string said = std::string(c.Said) + "\"" + folder + "\"";
        const size_t at = r.Error.find(said);
        if (*c.Said == '\0') {
            EXPECT_EQ(r.Error.find("Advarsel"), std::string::npos) << args[0] << ": " << r.Error;
            EXPECT_EQ(r.Error.find("tilhører en annen bruker"), std::string::npos) << args[0] << ": " << r.Error;
        } else {
            ASSERT_NE(at, std::string::npos) << args[0] << ": " << r.Error;
            // What follows the folder's name: one sentence, and for the refusal the "Velg mappe."
            // that every folder message of the program ends with.
            const std::string rest = r.Error.substr(at + said.size(), r.Error.find('\n', at) - at - said.size());
            EXPECT_EQ(std::count(rest.begin(), rest.end(), '.') + std::count(rest.begin(), rest.end(), '!'),
                      c.Written ? 1 : 2)
                << rest;
        }
        if (c.Written) {
            EXPECT_EQ(r.ExitCode, 0) << args[0] << ": " << r.Error;
            const size_t done = r.Error.find("Filen er ferdig");
            EXPECT_NE(done, std::string::npos) << r.Error;
            if (at != std::string::npos) {
                EXPECT_LT(at, done) << "the warning comes before the run writes";
            }
        } else {
            EXPECT_EQ(r.ExitCode, 1) << args[0] << ": " << r.Error;
        }
    }
    if (c.Written) {
        EXPECT_FALSE(fs::is_empty(folder));
    } else {
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderExposure, testing::ValuesIn(ExposureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Root's runs (decrypt and encrypt -d) into what the neighbour put on its way: his link in a drop
// folder (1777) to his own folder, and his own folder, 0755, under the name root gave in a group
// folder without the sticky bit. Root could write in his folder by privilege alone; both are
// refused in one sentence and nothing lands there. Root's own link in its own folder is followed.
TEST(RootsDestination, TheNeighboursLinkOrFolderOnItsWayGetsNothing)
{
    if (!CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
    }
    TCliBench bench;
    bench.OpenTo(Teacher, Teacher);
    const std::string package = bench.FDir / "p.zervalarkot";
    ASSERT_EQ(bench.RunWith({}, {"encrypt", bench.Source, "-o", package}).ExitCode, 0);
    const std::string drop = bench.FDir.Mkdir("drop");
    chmod(drop.c_str(), 01777);
    const std::string group = bench.FDir.Mkdir("x");
    chmod(group.c_str(), 0777);
    const std::string his = bench.FDir.Mkdir("nb");
    ASSERT_EQ(chown(his.c_str(), Neighbour, Neighbour), 0);
    const std::string inbox = his + "/inbox";
    const std::string rdest = group + "/rdest";
    ASSERT_EQ(testing_support::RunAsUser(Neighbour,
                                         [&] {
                                             return mkdir(inbox.c_str(), 0755) == 0 &&
                                                            mkdir(rdest.c_str(), 0755) == 0 &&
                                                            symlink(inbox.c_str(), (drop + "/rootdest").c_str()) == 0
                                                        ? 0
                                                        : 1;
                                         }),
              0);
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    const testing_support::TTempDir own(testing_support::PrivateTempBase());
    const std::string rootsFolder = own.Mkdir("ut");
    ASSERT_EQ(symlink(rootsFolder.c_str(), (own / "lenke").c_str()), 0);

    const struct
    {
        const char* Name;
        std::string Given;
        std::string Lands; // the folder the run would write in
        const char* Said;  // after "Mappen \"<given>\""; nullptr: the run goes on
    } rows[] = {
        {"neighbours_link_in_the_drop_folder", drop + "/rootdest", inbox,
         " n\xC3\xA5s gjennom en lenke som en annen bruker kan endre! Velg mappe."},
        {"neighbours_own_folder_only_he_may_write", rdest, rdest, " tilh\xC3\xB8rer en annen bruker! Velg mappe."},
        {"roots_own_link_in_its_own_folder", own / "lenke", rootsFolder, nullptr},
    };
    for (const auto& row : rows) {
        for (const char* command : {"decrypt", "encrypt"}) {
            SCOPED_TRACE(std::string(row.Name) + " " + command);
            const TCommandResult r =
                bench.RunWith({}, std::string(command) == "decrypt"
                                      ? std::vector<std::string>{"decrypt", package, "-d", row.Given}
                                      : std::vector<std::string>{"encrypt", bench.Source, "-d", row.Given});
            if (row.Said) {
                EXPECT_EQ(r.ExitCode, 1) << r.Error;
                // Where the kernel protects links in sticky folders (fs.protected_symlinks, Debian's
                // default), it refuses to follow the neighbour's link itself: the folder is not there.
                const bool kernelRefused =
                    row.Given == drop + "/rootdest" && r.Error.find("finnes ikke! Velg mappe.") != std::string::npos;
                EXPECT_TRUE(kernelRefused ||
                            r.Error.find("Mappen \"" + row.Given + "\"" + row.Said) != std::string::npos)
                    << r.Error;
                EXPECT_TRUE(fs::is_empty(row.Lands));
            } else {
                EXPECT_EQ(r.ExitCode, 0) << r.Error;
                EXPECT_FALSE(fs::is_empty(row.Lands));
            }
        }
    }
}

// The red team's race: in a folder without the sticky bit that the neighbour may write in, his
// loop swaps the teacher's folder for his own open one and back, again and again, while she
// decrypts and encrypts into it by its path. Whichever folder the run opened, nothing may land in
// his: his own is refused, and once hers is open the swaps change nothing for the run.
TEST(DestinationRace, TheNeighboursSwappedFolderGetsNothing)
{
    if (!CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to run as two unprivileged users";
    }
    TCliBench bench;
    bench.OpenTo(Teacher, Teacher);
    std::vector<std::string> encrypt = {"encrypt"};
    for (int i = 0; i < 40; ++i) {
        encrypt.push_back(bench.FDir.Write("e" + std::to_string(i) + ".txt", "entry " + std::to_string(i)));
    }
    const std::string package = bench.FDir / "many.zervalarkot";
    encrypt.insert(encrypt.end(), {"-o", package});
    ASSERT_EQ(bench.RunWith({}, encrypt).ExitCode, 0);
    chmod(package.c_str(), 0644);
    const std::string shared = bench.FDir.Mkdir("group");
    chmod(shared.c_str(), 0777);
    const std::string hers = shared + "/rapporter";
    const std::string moved = shared + "/rapporter.flyttet";
    const std::string his = shared + "/naboens";
    fs::create_directory(hers);
    ASSERT_EQ(chown(hers.c_str(), Teacher, Teacher), 0);
    chmod(hers.c_str(), 0700);
    fs::create_directory(his);
    ASSERT_EQ(chown(his.c_str(), Neighbour, Neighbour), 0);
    chmod(his.c_str(), 0777);
    const std::string stop = bench.FDir / "stop";

    // His loop is a process of its own, forked here before any run is started: a fork from another
    // thread could take the write end of a run's output pipe with it and keep that run's output
    // open for as long as the loop runs.
    std::fflush(nullptr);
    const pid_t neighbour = fork();
    ASSERT_GE(neighbour, 0);
    if (neighbour == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(Neighbour, Neighbour, Neighbour) != 0 ||
            setresuid(Neighbour, Neighbour, Neighbour) != 0) {
            _exit(125);
        }
        int n = 0;
        while (access(stop.c_str(), F_OK) != 0) {
            if (rename(hers.c_str(), moved.c_str()) == 0 && rename(his.c_str(), hers.c_str()) == 0) {
                usleep(200);
                rename(hers.c_str(), his.c_str());
                rename(moved.c_str(), hers.c_str());
                n += n < 100;
            }
            usleep(100);
        }
        _exit(n);
    }
    int refused = 0;
    int done = 0;
    for (int run = 0; run < 10; ++run) {
        const std::vector<std::string> args =
            run % 2 == 0 ? std::vector<std::string>{"decrypt", package, "-d", hers}
                         : std::vector<std::string>{"encrypt", bench.Source, "-o",
                                                    hers + "/pakke" + std::to_string(run) + ".zervalarkot"};
        const TCommandResult r = bench.RunWith(As(Teacher), args);
        if (r.ExitCode == 0) {
            ++done;
            EXPECT_NE(r.Error.find(std::string(MoveWarning) + "\"" + hers + "\""), std::string::npos) << r.Error;
        } else {
            // His folder was opened, or none stood at the name in the instant between two renames.
            ++refused;
            EXPECT_TRUE(r.Error.find("tilhører en annen bruker") != std::string::npos ||
                        r.Error.find("finnes ikke! Velg mappe.") != std::string::npos)
                << r.Error;
        }
    }
    WriteFile(stop, "");
    int status = 0;
    ASSERT_EQ(waitpid(neighbour, &status, 0), neighbour);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 125) << "the neighbour's loop could not become the neighbour";
    EXPECT_GT(WEXITSTATUS(status), 0) << "the neighbour's loop did not run";
    // Wherever the loop left the two folders, the neighbour's holds nothing.
    const std::string hisNow = fs::exists(his) ? his : hers;
    struct stat st = {};
    ASSERT_EQ(stat(hisNow.c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, Neighbour);
    EXPECT_TRUE(fs::is_empty(hisNow)) << refused << " refused, " << done << " done";
    std::printf("\nneighbour's swapping loop: %d runs done into her folder, %d refused his\n", done, refused);
}

} // namespace
