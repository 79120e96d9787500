// EntrySourceTest.cpp -- the source of an entry: every byte counted, told and CRC'd once, the header's
// limit kept with the overflow noticed, and bytes read for a worker handed back to the one stream.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

#include "support/TestSupport.h"
#include "zip/builder/TEntrySource.h"
#include "zip/builder/TZipOptions.h"

using namespace testing_support;

namespace {

uint32_t CrcOf(const std::string& data)
{
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Everything the source gives in pieces of `piece` bytes.
std::string ReadAll(TEntrySource& source, size_t piece)
{
    std::string all;
    std::vector<uint8_t> buffer(piece);
    for (size_t n = source.ReadSourceData(buffer.data(), piece); n > 0;
         n = source.ReadSourceData(buffer.data(), piece)) {
        all.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return all;
}

struct TSourceFixture
{
    TTempDir Dir;
    uint64_t Told = 0;
    TEntrySource Source{[this](size_t bytes) { Told += bytes; }};

    std::string Open(const std::string& content)
    {
        const std::string path = Dir.Write("source.bin", content);
        EXPECT_TRUE(Source.Open(path, DefaultFileOpenMode, 8192));
        return path;
    }
};

} // namespace

TEST(EntrySource, ReadsTheWholeFileOnceCountedToldAndCrcd)
{
    const std::string content = RandomBytes(200000, 3);
    for (const size_t piece : {size_t{1000}, size_t{65535}, size_t{300000}}) {
        TSourceFixture f;
        f.Open(content);
        f.Source.Start(UINT64_MAX);
        EXPECT_EQ(ReadAll(f.Source, piece), content) << piece;
        EXPECT_EQ(f.Source.BytesRead(), content.size());
        EXPECT_EQ(f.Told, content.size());
        EXPECT_EQ(f.Source.Crc32Val(), CrcOf(content));
        EXPECT_FALSE(f.Source.Outgrown());
    }
}

TEST(EntrySource, StopsAtTheLimitAndNoticesWhatTheFileStillHolds)
{
    const std::string content = RandomBytes(1000, 5);
    struct TCase
    {
        uint64_t Limit;
        bool Outgrown;
    };
    for (const TCase c : {TCase{400, true}, TCase{999, true}, TCase{1000, false}, TCase{5000, false}}) {
        TSourceFixture f;
        f.Open(content);
        f.Source.Start(c.Limit);
        const std::string got = ReadAll(f.Source, 256);
        const size_t kept = std::min<size_t>(content.size(), c.Limit);
        EXPECT_EQ(got, content.substr(0, kept)) << c.Limit;
        EXPECT_EQ(f.Source.BytesRead(), kept);
        EXPECT_EQ(f.Source.Crc32Val(), CrcOf(content.substr(0, kept)));
        EXPECT_EQ(f.Source.Outgrown(), c.Outgrown) << c.Limit;
        EXPECT_EQ(f.Told, kept) << "the probe past the limit is no progress";
    }
}

// The queue reads a small file with the workers' CRC, finds it too large, and hands what it read to
// the one stream: the entry gets every byte once, and the CRC and count of the whole file.
TEST(EntrySource, BytesTakenForAWorkerComeFirstAndCountOnce)
{
    const std::string content = RandomBytes(100000, 9);
    TSourceFixture f;
    f.Open(content);
    f.Source.Start(UINT64_MAX);
    f.Source.SetCrcByBlocks(true);
    std::vector<uint8_t> taken(30000);
    ASSERT_EQ(f.Source.ReadSourceData(taken.data(), taken.size()), taken.size());
    f.Source.SetCrcByBlocks(false);
    f.Source.KeepTaken(taken);
    f.Source.Start(UINT64_MAX);
    EXPECT_EQ(ReadAll(f.Source, 7000), content);
    EXPECT_EQ(f.Source.BytesRead(), content.size());
    EXPECT_EQ(f.Told, content.size());
    EXPECT_EQ(f.Source.Crc32Val(), CrcOf(content));

    // The next entry starts from nothing.
    f.Source.Close();
    f.Source.DropTaken();
    f.Open("abc");
    f.Source.Start(UINT64_MAX);
    EXPECT_EQ(ReadAll(f.Source, 10), "abc");
    EXPECT_EQ(f.Source.BytesRead(), 3u);
    EXPECT_EQ(f.Source.Crc32Val(), CrcOf("abc"));
}

TEST(EntrySource, AFileThatCannotBeOpenedIsNoSource)
{
    TTempDir dir;
    TEntrySource source(nullptr);
    EXPECT_FALSE(source.Open(dir / "missing.txt", DefaultFileOpenMode, 8192));
}
