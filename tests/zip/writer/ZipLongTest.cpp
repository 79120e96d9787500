// ZipLongTest.cpp -- files around and above 4 GiB; minutes of work, so run only on request:
//   LARKOT_LONG_TESTS=1 build/tests/test_zip_writer --gtest_filter='LONG_*'
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "WriterTestSupport.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

// In a 32-bit size field this value means that the real size is in the zip64 block, so the largest
// size the plain field can hold is one less.
constexpr uint64_t Marker = 0xFFFFFFFF;

class LONG_ZipLargeFileTest : public testing::Test
{
protected:
    // A skip raised in SetUp also keeps the test body from running. Only the exact value "1" turns
    // the tests on.
    void SetUp() override
    {
        const char* on = std::getenv("LARKOT_LONG_TESTS");
        if (!on || std::string(on) != "1") {
            GTEST_SKIP() << "long test; set LARKOT_LONG_TESTS=1 to run it";
        }
    }

    // Counts the blocks open to unprivileged users. A failing statvfs answers false, so the caller
    // skips its test instead of filling the disk.
    static bool HaveFreeSpace(const std::string& path, uint64_t bytes)
    {
        struct statvfs vfs;
        return statvfs(path.c_str(), &vfs) == 0 && static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize > bytes;
    }

    // Sets the length without writing data, so the file reads as zeros up to the tail and takes
    // hardly any disk where holes are supported. The tail must not be longer than the size, or the
    // write offset wraps around. The checks are EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    static std::string SparseFile(const std::string& path, uint64_t size, const std::string& tail)
    {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
                  static_cast<ssize_t>(tail.size()));
        close(fd);
        return path;
    }

    // Both tools decompress every entry and compare its CRC without writing the data to disk,
    // which matters at these sizes.
    static void ExpectToolsTestIt(const std::string& archive)
    {
        const TCommandResult unzip = testing_support::Run({"unzip", "-tq", archive});
        EXPECT_EQ(unzip.ExitCode, 0) << unzip.Output << unzip.Error;
        const TCommandResult seven = testing_support::Run({"7zz", "t", archive});
        EXPECT_EQ(seven.ExitCode, 0) << seven.Output << seven.Error;
    }

    TTempDir FDir;
};

TEST_F(LONG_ZipLargeFileTest, FileAbove4GiBGetsZip64ValuesAndReadsBack)
{
    // 4,296,015,879 bytes, about 1 MiB more than 32 bits can hold.
    const uint64_t size = (4ull << 30) + (1 << 20) + 7;
    const std::string source = SparseFile(FDir / "big.bin", size, "the end of a large file");
    const std::string archive = FDir / "big.zip";
    ASSERT_EQ(ZipFiles(archive, {source}), 1);

    const std::vector<TEntryDump> entries = DumpEntries(archive, false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Size, size);
    // 45 stands for version 4.5, the first with zip64.
    EXPECT_EQ(entries[0].Needed, 45u);
    ExpectToolsTestIt(archive);

    // TZip's own reader must find the same 64-bit values that Python found.
    TZip reader;
    reader.SetZipName(archive);
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.UnCompressedSize(0), size);
    EXPECT_EQ(reader.CompressedSize(0), entries[0].CompressedSize);
    EXPECT_EQ(reader.Crc(0), entries[0].Crc);
}

// Starts small (no zip64 room in its header) and grows past 4 GiB while it is read: the entry
// takes what the header allows and the user is told.
TEST_F(LONG_ZipLargeFileTest, FileGrowingPast4GiBWhileReadIsCutAtTheHeadersLimit)
{
    const std::string source = SparseFile(FDir / "growing.bin", 256ull << 20, "x");
    TPumpHook ui;
    // Growing by truncate adds a hole, so the writer goes on reading zeros after the first 256
    // MiB.
    ui.OnFirstPump = [&] { ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(5ull << 30)), 0); };
    platform::TScopedUserInterface use(ui);
    const std::string archive = FDir / "growing.zip";
    ASSERT_EQ(ZipFiles(archive, {source}), 1);

    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Caption, source);
    const std::vector<TEntryDump> entries = DumpEntries(archive, false);
    ASSERT_EQ(entries.size(), 1u);
    // The cut comes 64 MiB below the marker, at 4,227,858,431 bytes, so the size still fits its
    // 32-bit field and version 20 is enough.
    EXPECT_EQ(entries[0].Size, Marker - (64u << 20));
    EXPECT_EQ(entries[0].Needed, 20u);
    ExpectToolsTestIt(archive);
}

// Just below 4 GiB of random bytes: deflate makes it larger than 4 GiB, so only the compressed
// size needs zip64, and the header written before the data had room for it.
TEST_F(LONG_ZipLargeFileTest, IncompressibleFileWhoseDeflatedSizeCrosses4GiB)
{
    // Source and archive take about 4 GiB each, as random data leaves no holes and does not
    // shrink.
    if (!HaveFreeSpace(FDir.Path(), 10ull << 30)) {
        GTEST_SKIP() << "needs 10 GB of free disk";
    }
    // The file is 262,144 bytes short of the marker, and deflate has to add at least that much.
    // Even stored blocks of the largest size, 65,535 bytes with 5 bytes of header or more, add
    // about 327,000 over 65,533 blocks.
    const uint64_t size = Marker - (256u << 10);
    const std::string source = FDir / "random.bin";
    {
        const int fd = open(source.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::vector<uint64_t> block(1 << 17);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (uint64_t done = 0; done < size;) {
            // The generator's state carries over from one block to the next, so deflate does not
            // meet the same 1 MiB again.
            for (uint64_t& v : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                v = x;
            }
            // The last round is shorter: after 4095 full blocks of 1 MiB, 786,431 bytes remain.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, block.size() * 8));
            ASSERT_EQ(write(fd, block.data(), n), static_cast<ssize_t>(n));
            done += n;
        }
        close(fd);
    }
    const std::string archive = FDir / "random.zip";
    ASSERT_EQ(ZipFiles(archive, {source}, [](TZip& zip) { zip.SetPackLevel(1); }), 1);

    const std::vector<TEntryDump> entries = DumpEntries(archive, false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Size, size);
    // Equality counts too, since a size equal to the marker cannot be stored in the plain field.
    EXPECT_GE(entries[0].CompressedSize, Marker);
    EXPECT_EQ(entries[0].Needed, 45u);
    ExpectToolsTestIt(archive);
    const TCommandResult python = testing_support::Run({"python3", "-m", "zipfile", "-t", archive});
    EXPECT_EQ(python.ExitCode, 0) << python.Error;
}

// A 5 GiB file (sparse, with text at its start and end) deflated by 1, 2 and 15 threads: each archive
// passes the peers' tests, carries the file's CRC and extracts to the same bytes.
TEST_F(LONG_ZipLargeFileTest, FiveGiBFileWithOneTwoAndFifteenThreads)
{
    const uint64_t size = 5ull << 30;
    // Leaves room for one extracted copy of 5 GiB; the deletions at the end of each round keep the
    // copies from adding up.
    if (!HaveFreeSpace(FDir.Path(), 6ull << 30)) {
        GTEST_SKIP() << "not enough free space";
    }
    const std::string tail = RandomBytes(3 << 20, 21);
    const std::string source = SparseFile(FDir / "five.bin", size, tail);
    const std::string head = RandomBytes(1 << 20, 22);
    // Opened without O_TRUNC, so the length and the tail already written stay. Incompressible
    // bytes now stand at both ends, with a long run of zeros between them.
    const int fd = open(source.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    close(fd);
    // Taken once both ends are in place; each round's extracted file is compared with it.
    const std::string digest = Sha256File(source);
    for (const unsigned threads : {1u, 2u, 15u}) {
        const std::string archive = FDir / ("five-" + std::to_string(threads) + ".zip");
        ASSERT_EQ(ZipFiles(archive, {source},
                           [&](TZip& zip) {
                               // Only the thread count is changed; the other settings keep the
                               // defaults of the struct.
                               TZip::TParallelDeflate settings;
                               settings.Threads = threads;
                               zip.SetParallelDeflate(settings);
                           }),
                  1);
        const std::vector<TEntryDump> entries = DumpEntries(archive, false);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Size, size);
        ExpectToolsTestIt(archive);
        const TCommandResult python = testing_support::Run({"python3", "-m", "zipfile", "-t", archive});
        EXPECT_EQ(python.ExitCode, 0) << python.Output << python.Error;
        TZip reader;
        reader.SetZipName(archive);
        // Each thread count extracts into a folder of its own, so no round can pass on a file left
        // by an earlier one.
        reader.SetDestDir(FDir.Mkdir("out" + std::to_string(threads)));
        reader.SetDoAll(true);
        EXPECT_EQ(reader.UnZip(), 1) << threads << " threads";
        const std::string extracted = FDir / ("out" + std::to_string(threads) + "/five.bin");
        EXPECT_EQ(Sha256File(extracted), digest) << threads << " threads";
        unlink(extracted.c_str());
        unlink(archive.c_str());
    }
}

} // namespace
