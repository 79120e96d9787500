// FaultInjectionTest.cpp -- larkot-cli encrypt and decrypt with a failure injected at every write
// (strace): the disk filling up (ENOSPC) and the process killed. After each run: no package under its
// final name unless complete, no plaintext archive left in the private temporary folder, no success
// after a failed file write, and no partial file under a final name in the destination.
#include "reliability/CliBench.h"
#include "reliability/ReliabilityHarness.h"

#include "platform/Files.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>

using namespace testing_support;
using reliability::TCliBench;
namespace fs = std::filesystem;

namespace {

// The bench, run under strace.
class TStraceBench : public TCliBench
{
public:
    // Runs the program under strace, injecting `inject` (e.g. "error=ENOSPC:when=3") into file writes;
    // an empty inject only counts them. Answers the result; Writes and InjectedFd describe the run.
    TCommandResult RunCli(const std::vector<std::string>& args, const std::string& inject)
    {
        const std::string log = FDir / "strace.log";
        std::vector<std::string> prefix = {"strace", "-f", "-qq", "-o", log, "-e", "trace=write,writev,pwrite64"};
        if (!inject.empty()) {
            prefix.insert(prefix.end(), {"-e", "inject=write,writev,pwrite64:" + inject});
        }
        const TCommandResult result = RunWith(prefix, args);
        Writes = 0;
        InjectedFd = -1;
        const std::regex call(R"(^\d+\s+(?:write|writev|pwrite64)\((\d+),.*?(\(INJECTED\))?$)");
        std::istringstream lines(ReadFile(log));
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, call)) {
                ++Writes;
                if (m[2].matched || line.find("INJECTED") != std::string::npos) {
                    InjectedFd = std::stoi(m[1]);
                }
            }
        }
        return result;
    }

    int Writes = 0;
    int InjectedFd = -1;
};

struct TFaultFigures
{
    int Injected = 0;
    int PartialPackages = 0;
    int PlaintextLeft = 0;
    int FalseSuccesses = 0;
    int PartialFiles = 0;
    int PlaintextAfterNextRun = 0; // what a killed run left and the next operation did not remove
};

void PrintFigures(const char* phase, const TFaultFigures& f)
{
    std::printf("    %-34s injected %3d, partial packages/files %d/%d, plaintext left %d (after the next run %d), "
                "false successes %d\n",
                phase, f.Injected, f.PartialPackages, f.PartialFiles, f.PlaintextLeft, f.PlaintextAfterNextRun,
                f.FalseSuccesses);
}

bool HaveStrace()
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer probes memory with write(2) calls of its own, which the injection hits too;
    // the faults are injected in the plain build.
    return false;
#else
    return HaveProgram("strace") && Run({"strace", "-qq", "-o", "/dev/null", "true"}).ExitCode == 0;
#endif
}

class FaultInjection : public testing::TestWithParam<const char*>
{
};

TEST_P(FaultInjection, EncryptionFailsCleanlyAtEveryWrite)
{
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace cannot trace here, or the build has AddressSanitizer";
    }
    const bool kill = std::string(GetParam()) == "KILL";
    TStraceBench bench;
    const std::string package = bench.FDir / "out.zervalarkot";
    ASSERT_EQ(bench.RunCli({"encrypt", bench.Source, "-o", package}, "").ExitCode, 0);
    const std::string reference = ReadFile(package);
    const int writes = bench.Writes;
    ASSERT_GT(writes, 3);
    TFaultFigures f;
    for (int n = 1; n <= writes; ++n) {
        platform::DeleteFile(package);
        bench.ClearTmp();
        const std::string inject =
            kill ? "signal=KILL:when=" + std::to_string(n) : "error=ENOSPC:when=" + std::to_string(n);
        const TCommandResult r = bench.RunCli({"encrypt", bench.Source, "-o", package}, inject);
        ++f.Injected;
        const bool fileWrite = bench.InjectedFd > 2;
        const bool complete = platform::FileExists(package) && ReadFile(package) == reference;
        const bool partial = platform::FileExists(package) && !complete;
        f.PartialPackages += partial;
        f.PlaintextLeft += bench.PlaintextLeft();
        const bool succeeded = r.ExitCode == 0 || r.Error.find("Filen er ferdig kryptert") != std::string::npos;
        // A kill after the last file write is no failure of the operation; only its exit code counts.
        f.FalseSuccesses += kill ? r.ExitCode == 0 : fileWrite && succeeded;
        const std::string what = std::string(GetParam()) + " at write " + std::to_string(n) + " (fd " +
                                 std::to_string(bench.InjectedFd) + "): " + r.Error;
        EXPECT_FALSE(partial) << what;
        if (fileWrite && !kill) {
            EXPECT_FALSE(succeeded) << what;
            EXPECT_FALSE(platform::FileExists(package)) << what;
            EXPECT_EQ(bench.PlaintextLeft(), 0) << what;
        }
        if (kill) {
            // A killed process cannot clean up; the next operation removes what it left.
            const std::string again = bench.FDir / "again.zervalarkot";
            platform::DeleteFile(again);
            EXPECT_EQ(bench.RunCli({"encrypt", bench.Source, "-o", again}, "").ExitCode, 0) << what;
            f.PlaintextAfterNextRun += bench.PlaintextLeft();
            EXPECT_EQ(bench.PlaintextLeft(), 0) << what << " (after the next operation)";
        }
    }
    PrintFigures(kill ? "encrypt, killed at write N" : "encrypt, ENOSPC at write N", f);
}

TEST_P(FaultInjection, DecryptionFailsCleanlyAtEveryWrite)
{
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace cannot trace here, or the build has AddressSanitizer";
    }
    const bool kill = std::string(GetParam()) == "KILL";
    TStraceBench bench;
    const std::string package = bench.FDir / "in.zervalarkot";
    ASSERT_EQ(bench.RunCli({"encrypt", bench.Source, "-o", package}, "").ExitCode, 0);
    const std::string original = ReadFile(bench.Source);
    const std::string dest = bench.FDir.Mkdir("dest");
    ASSERT_EQ(bench.RunCli({"decrypt", package, "-d", dest}, "").ExitCode, 0);
    const int writes = bench.Writes;
    ASSERT_GT(writes, 3);
    TFaultFigures f;
    for (int n = 1; n <= writes; ++n) {
        fs::remove_all(dest);
        fs::create_directory(dest);
        bench.ClearTmp();
        const std::string inject =
            kill ? "signal=KILL:when=" + std::to_string(n) : "error=ENOSPC:when=" + std::to_string(n);
        const TCommandResult r = bench.RunCli({"decrypt", package, "-d", dest}, inject);
        ++f.Injected;
        const bool fileWrite = bench.InjectedFd > 2;
        int partial = 0;
        for (const auto& item : fs::directory_iterator(dest)) {
            partial += ReadFile(item.path()) != original;
        }
        f.PartialFiles += partial;
        f.PlaintextLeft += bench.PlaintextLeft();
        const bool succeeded = r.ExitCode == 0 || r.Error.find("Filen er ferdig dekryptert") != std::string::npos;
        f.FalseSuccesses += kill ? r.ExitCode == 0 : fileWrite && succeeded;
        const std::string what = std::string(GetParam()) + " at write " + std::to_string(n) + " (fd " +
                                 std::to_string(bench.InjectedFd) + "): " + r.Error;
        // The entry being written when the disk filled leaves nothing: it was a work file.
        if (!kill) {
            EXPECT_EQ(partial, 0) << what;
        }
        if (fileWrite && !kill) {
            EXPECT_FALSE(succeeded) << what;
            EXPECT_EQ(bench.PlaintextLeft(), 0) << what;
            EXPECT_NE(r.ExitCode, 0) << what;
        }
        if (kill) {
            const std::string again = bench.FDir.Mkdir("again-" + std::to_string(n));
            EXPECT_EQ(bench.RunCli({"decrypt", package, "-d", again}, "").ExitCode, 0) << what;
            f.PlaintextAfterNextRun += bench.PlaintextLeft();
            EXPECT_EQ(bench.PlaintextLeft(), 0) << what << " (after the next operation)";
            EXPECT_FALSE(HasWorkFile(dest)) << what << " (a killed run's work file after the next start)";
            EXPECT_FALSE(HasWorkFile(dest)) << what << " (a killed run's work file after the next start)";
        }
    }
    PrintFigures(kill ? "decrypt, killed at write N" : "decrypt, ENOSPC at write N", f);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, testing::Values("ENOSPC", "KILL"));

// "hash --write" killed at each step of its rewrite of a settings file (the write of the temporary
// file, its fsync, the rename): the old file stays whole, and the next run replaces it.
struct TSettingsKill
{
    const char* Name;
    const char* Inject;
};

void PrintTo(const TSettingsKill& c, std::ostream* os) { *os << c.Name; }

const TSettingsKill SettingsKills[] = {
    {"AtTheTemporaryWrite", "write:signal=KILL"},
    {"AtTheSync", "fsync:signal=KILL"},
    {"AtTheRename", "rename,renameat,renameat2:error=EIO:signal=KILL"},
};

class SettingsKill : public testing::TestWithParam<TSettingsKill>
{
};

TEST_P(SettingsKill, LeavesTheOldFileWhole)
{
    if (!HaveStrace()) {
        GTEST_SKIP() << "strace cannot trace here, or the build has AddressSanitizer";
    }
    TCliBench bench;
    const std::string ini = bench.FDir / "etc/larkot.ini";
    const std::string old = "; skolens IT\r\n[Password]\r\nhash=na\r\n[Placement]\r\nTop=1\r\n";
    bench.FDir.Write("etc/larkot.ini", old);
    const std::vector<std::string> args = {"hash", "--write", ini};
    const std::vector<std::string> strace = {
        "strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("inject=") + GetParam().Inject};

    std::vector<std::string> argv = strace;
    argv.push_back(bench.Cli);
    argv.insert(argv.end(), args.begin(), args.end());
    const TCommandResult killed = testing_support::Run(argv, std::string(reliability::CliPassword) + "\n");
    EXPECT_EQ(killed.ExitCode, 128 + SIGKILL) << killed.Error;
    EXPECT_EQ(ReadFile(ini), old);

    std::vector<std::string> again = {bench.Cli};
    again.insert(again.end(), args.begin(), args.end());
    const TCommandResult next = testing_support::Run(again, std::string(reliability::CliPassword) + "\n");
    ASSERT_EQ(next.ExitCode, 0) << next.Error;
    EXPECT_EQ(ReadFile(ini).find("hash=na"), std::string::npos);
    EXPECT_EQ(ReadFile(ini).substr(0, 14), "; skolens IT\r\n");
}

INSTANTIATE_TEST_SUITE_P(Steps, SettingsKill, testing::ValuesIn(SettingsKills),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
