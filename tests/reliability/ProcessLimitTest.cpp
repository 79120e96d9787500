// ProcessLimitTest.cpp -- larkot-cli as an ordinary user under a process limit (prlimit --nproc):
// with no thread to be had, or only a few, the package is still made and still decrypted whole.
#include "reliability/CliBench.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace testing_support;
using reliability::TCliBench;

namespace {

// A user of its own: the limit counts every process and thread of the user, and no other test
// runs as this one.
constexpr unsigned LimitedUser = 65529;

std::vector<std::string> AsLimitedUser(unsigned processes)
{
    const std::string id = std::to_string(LimitedUser);
    return {"setpriv",
            "--reuid=" + id,
            "--regid=" + id,
            "--clear-groups",
            "prlimit",
            "--nproc=" + std::to_string(processes),
            "--"};
}

TEST(ProcessLimit, EncryptsAndDecryptsWithOneToFourThreadsAllowed)
{
    if (!reliability::CanDropPrivileges() || !HaveProgram("prlimit")) {
        GTEST_SKIP() << "needs root, setpriv and prlimit to run as a limited ordinary user";
    }
    TCliBench bench;
    // Entries the workers would take (64 KiB and more), and small ones the calling thread takes.
    std::vector<std::pair<std::string, std::string>> files = {{"report.bin", ReadFile(bench.Source)}};
    files.emplace_back("big.bin", RandomBytes(3 << 20, 21));
    files.emplace_back("text.txt", std::string(900000, 'k'));
    files.emplace_back("small.txt", "liten fil\n");
    const std::string sources = bench.FDir.Mkdir("sources");
    std::vector<std::string> args = {"encrypt"};
    for (const auto& [name, data] : files) {
        WriteFile(sources + "/" + name, data);
        chmod((sources + "/" + name).c_str(), 0644);
        args.push_back(sources + "/" + name);
    }
    chmod(sources.c_str(), 0755);
    bench.OpenTo(LimitedUser, LimitedUser);
    if (bench.RunWith(AsLimitedUser(4), {"--help"}).ExitCode != 0) {
        GTEST_SKIP() << "the limited user cannot run the copied program here";
    }
    for (unsigned processes = 1; processes <= 4; ++processes) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const std::string out = bench.FDir.Mkdir("out" + std::to_string(processes));
        ASSERT_EQ(chown(out.c_str(), LimitedUser, LimitedUser), 0);
        const std::string package = out + "/p.zervalarkot";
        std::vector<std::string> encrypt = args;
        encrypt.insert(encrypt.end(), {"-o", package});
        const TCommandResult made = bench.RunWith(AsLimitedUser(processes), encrypt);
        ASSERT_EQ(made.ExitCode, 0) << made.Error;
        const std::string dest = out + "/files";
        ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
        ASSERT_EQ(chown(dest.c_str(), LimitedUser, LimitedUser), 0);
        const TCommandResult r = bench.RunWith(AsLimitedUser(processes), {"decrypt", package, "-d", dest});
        ASSERT_EQ(r.ExitCode, 0) << r.Error;
        for (const auto& [name, data] : files) {
            EXPECT_EQ(ReadFile(dest + "/" + name), data) << name;
        }
        EXPECT_EQ(bench.PlaintextLeft(), 0);
    }
}

} // namespace
