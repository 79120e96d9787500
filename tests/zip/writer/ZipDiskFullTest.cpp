// ZipDiskFullTest.cpp -- a full device at each stage of writing: ENotEnoughRoom and no archive left behind.
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WriterTestSupport.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

enum TChildResult {
    crRefusedAndRemoved = 0,
    crNoException = 1,
    crOtherException = 2,
    crArchiveLeft = 3,
    crWrongText = 4,
};

// Zips in a child process, so that the file size limit (the stand-in for a full disk) and the
// ignored SIGXFSZ stay there.
int ZipWithSizeLimit(const std::string& archive, const std::vector<std::string>& files, rlim_t limit,
                     const std::function<void(TZip&)>& configure)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        int result = crNoException;
        try {
            ZipFiles(archive, files, configure);
        } catch (const ENotEnoughRoom& e) {
            result = std::string(e.what()) != "Not enough room to write archive" ? crWrongText
                     : platform::PathExists(archive)                             ? crArchiveLeft
                                                                                 : crRefusedAndRemoved;
        } catch (...) {
            result = crOtherException;
        }
        _exit(result);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TDiskFullCase
{
    const char* label;
    int files;         // how many files
    size_t fileSize;   // random bytes each
    size_t nameLength; // of each file name
    long long limit;   // bytes the device takes; negative: the whole archive less this many
};

std::ostream& operator<<(std::ostream& out, const TDiskFullCase& c) { return out << c.label; }

const TDiskFullCase DiskFullCases[] = {
    {"while entry data is written", 1, 1 << 20, 8, 100 << 10},
    // 300 entries of 132 bytes end at 39.6 KiB; their central records go past 48 KiB
    {"while the central directory is written", 300, 0, 100, 48 << 10},
    {"at the end record and the last flush", 3, 5000, 8, -1},
    {"at the very first local header", 2, 1000, 8, 0},
};

class ZipDiskFullTest : public testing::TestWithParam<TDiskFullCase>
{
};

TEST_P(ZipDiskFullTest, RaisesNotEnoughRoomAndRemovesTheArchive)
{
    const TDiskFullCase& c = GetParam();
    TTempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < c.files; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, c.nameLength > name.size() ? c.nameLength - name.size() : 0, 'n');
        files.push_back(dir.Write("src/" + name, RandomBytes(c.fileSize, static_cast<uint64_t>(i))));
    }
    rlim_t limit = static_cast<rlim_t>(c.limit);
    if (c.limit < 0) {
        const std::string whole = dir / "whole.zip";
        ASSERT_EQ(ZipFiles(whole, files), c.files);
        limit = static_cast<rlim_t>(static_cast<long long>(ReadFile(whole).size()) + c.limit);
    }
    const std::string archive = dir / "out.zip";
    EXPECT_EQ(ZipWithSizeLimit(archive, files, limit, {}), crRefusedAndRemoved);
    EXPECT_FALSE(platform::PathExists(archive));
    // The same with the file deflated by worker threads in 64 KiB blocks.
    EXPECT_EQ(ZipWithSizeLimit(archive, files, limit,
                               [](TZip& zip) {
                                   zip.SetParallelDeflate({15, 64 << 10, 0});
                               }),
              crRefusedAndRemoved);
    EXPECT_FALSE(platform::PathExists(archive));
}

INSTANTIATE_TEST_SUITE_P(Stages, ZipDiskFullTest, testing::ValuesIn(DiskFullCases));

// The same on a real, small file system, where mounting one is allowed.
TEST(ZipDiskFullTmpfsTest, FullFileSystemLeavesNoArchive)
{
    TTempDir dir;
    const std::string mnt = dir.Mkdir("mnt");
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    const std::string source = dir.Write("big.bin", RandomBytes(1 << 20, 9));
    const std::string archive = mnt + "/out.zip";
    try {
        ZipFiles(archive, {source});
        ADD_FAILURE() << "no exception";
    } catch (const ENotEnoughRoom& e) {
        EXPECT_STREQ(e.what(), "Not enough room to write archive");
    }
    EXPECT_FALSE(platform::PathExists(archive));
    umount2(mnt.c_str(), MNT_DETACH);
}

} // namespace
