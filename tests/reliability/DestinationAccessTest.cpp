// DestinationAccessTest.cpp -- larkot-cli encrypt and decrypt into folders it may not write: EACCES as
// an unprivileged user, EROFS on a read-only bind mount, for the destination and for the temporary
// folder. Each run must be refused or fail, with no package under its final name, no extracted
// file, no plaintext archive left behind and no success message.
#include "reliability/CliBench.h"

#include "package/PackageTexts.h"
#include "platform/Files.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
using reliability::TCliBench;
namespace fs = std::filesystem;

namespace {

constexpr unsigned Nobody = 65534;
constexpr int MountRefused = 97;

struct TAccessCase
{
    const char* Name;
    bool Encrypt;
    bool ReadOnlyMount; // EROFS; otherwise EACCES as nobody
    bool OnTemp;        // the temporary folder is unwritable, not the destination
    bool Existing;      // the private temporary folder is there already (and unwritable too)
    const char* Message;
};

std::ostream& operator<<(std::ostream& out, const TAccessCase& c) { return out << c.Name; }

// The destination's refusal comes from the write probe before anything is decrypted; an unwritable
// temporary folder surfaces as the operation's own failure.
const TAccessCase AccessCases[] = {
    {"encrypt_EACCES_destination", true, false, false, false, package_texts::NoWriteAccess},
    {"decrypt_EACCES_destination", false, false, false, false, package_texts::NoWriteAccess},
    {"encrypt_EROFS_destination", true, true, false, false, package_texts::NoWriteAccess},
    {"decrypt_EROFS_destination", false, true, false, false, package_texts::NoWriteAccess},
    {"encrypt_EACCES_temporary_folder", true, false, true, false, "Cannot create the temporary folder"},
    {"decrypt_EACCES_temporary_folder", false, false, true, false, "Cannot create the temporary folder"},
    {"encrypt_EROFS_temporary_folder", true, true, true, false, "Cannot create the temporary folder"},
    {"decrypt_EROFS_temporary_folder", false, true, true, false, "Cannot create the temporary folder"},
    {"encrypt_EACCES_existing_private_folder", true, false, true, true, "Cannot create a temporary file"},
    {"decrypt_EACCES_existing_private_folder", false, false, true, true, "Cannot create a temporary file"},
    {"encrypt_EROFS_existing_private_folder", true, true, true, true, "Cannot create a temporary file"},
    {"decrypt_EROFS_existing_private_folder", false, true, true, true, "Cannot create a temporary file"},
};

struct TAccessFigures
{
    int Runs = 0;
    int PartialPackages = 0;
    int FilesWritten = 0;
    int PlaintextLeft = 0;
    int FalseSuccesses = 0;
    ~TAccessFigures()
    {
        if (Runs > 0) {
            std::printf("\nunwritable destinations and temporary folders: %d runs, packages/files written %d/%d, "
                        "plaintext left %d, false successes %d\n",
                        Runs, PartialPackages, FilesWritten, PlaintextLeft, FalseSuccesses);
        }
    }
};
TAccessFigures AccessFigures;

class DestinationAccess : public testing::TestWithParam<TAccessCase>
{
};

TEST_P(DestinationAccess, RefusedOrFailedWithNothingLeft)
{
    const TAccessCase& c = GetParam();
    if (!c.ReadOnlyMount && !reliability::CanDropPrivileges()) {
        GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
    }
    if (c.ReadOnlyMount && !HaveProgram("unshare")) {
        GTEST_SKIP() << "needs unshare for a private read-only mount";
    }
    TCliBench bench;
    const std::string package = bench.FDir / "in.zervalarkot";
    ASSERT_EQ(bench.RunWith({}, {"encrypt", bench.Source, "-o", package}).ExitCode, 0);
    bench.ClearTmp();
    const std::string dest = bench.FDir.Mkdir("dest");
    std::string blocked = c.OnTemp ? bench.Tmp : dest;
    if (c.Existing) {
        // As the program makes it: 0700 and the user's own; only its contents cannot be written.
        // Under `unshare -r` the program is user 0 of its namespace, whoever runs the test.
        const unsigned owner = c.ReadOnlyMount ? 0 : Nobody;
        blocked = bench.Tmp + "/zervalarkot-" + std::to_string(owner);
        ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    }

    std::vector<std::string> prefix;
    if (c.ReadOnlyMount) {
        prefix = {"unshare",
                  "-rm",
                  "sh",
                  "-c",
                  "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 97; exec \"$@\"",
                  blocked};
    } else {
        bench.OpenTo(Nobody, Nobody);
        if (chown(dest.c_str(), Nobody, Nobody) != 0) {
            FAIL() << "cannot give the destination away";
        }
        // Root's own folder, which nobody may pass through but not write; or nobody's own
        // private folder with its write bit taken away.
        const unsigned owner = c.Existing ? Nobody : 0;
        if (chown(blocked.c_str(), owner, owner) != 0 || chmod(blocked.c_str(), c.Existing ? 0500 : 0755) != 0) {
            FAIL() << "cannot lock " << blocked;
        }
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        if (bench.RunWith(prefix, {"--help"}).ExitCode != 0) {
            GTEST_SKIP() << "the unprivileged user cannot run the copied program here";
        }
    }
    const std::string target = dest + "/out.zervalarkot";
    const TCommandResult r = c.Encrypt ? bench.RunWith(prefix, {"encrypt", bench.Source, "-o", target})
                                       : bench.RunWith(prefix, {"decrypt", package, "-d", dest});
    if (c.ReadOnlyMount && r.ExitCode == MountRefused) {
        GTEST_SKIP() << "mounting is not allowed here: " << r.Error;
    }
    const std::string what = std::string(c.Name) + ": " + r.Error;
    int written = 0;
    for (const auto& item : fs::recursive_directory_iterator(dest)) {
        written += item.is_regular_file() || item.is_symlink();
    }
    const bool success = r.ExitCode == 0 || r.Error.find("Filen er ferdig") != std::string::npos;
    ++AccessFigures.Runs;
    AccessFigures.PartialPackages += platform::PathExists(target);
    AccessFigures.FilesWritten += written;
    AccessFigures.PlaintextLeft += bench.PlaintextLeft();
    AccessFigures.FalseSuccesses += success;

    EXPECT_NE(r.ExitCode, 0) << what;
    EXPECT_FALSE(success) << what;
    EXPECT_NE(r.Error.find(c.Message), std::string::npos) << what;
    EXPECT_FALSE(platform::PathExists(target)) << what;
    EXPECT_EQ(written, 0) << what;
    EXPECT_EQ(bench.PlaintextLeft(), 0) << what;
}

INSTANTIATE_TEST_SUITE_P(Folders, DestinationAccess, testing::ValuesIn(AccessCases),
                         [](const testing::TestParamInfo<TAccessCase>& info) { return info.param.Name; });

} // namespace
