// BufferStreamTest.cpp -- TS_BufferStream and TLFNFileStream against real files and a full device.
#include "zip/io/TLFNFileStream.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

#include "platform/Files.h"
#include "support/TestSupport.h"

using namespace platform;
using testing_support::ReadFile;
using testing_support::TTempDir;

namespace {

// Checks the buffered streams by what shows outside them: the size and bytes of real files, the
// calls that reach a counting stream below, and a plain string that goes through the same
// operations. ReadText and WriteText wrap the raw calls, so a short read shows as a shorter string
// and a short write as a smaller number. Cases that differ only in their values are parameterized,
// with their table after the test. Where a test compares the final content, the stream lives in an
// inner block, because bytes may wait in its buffer until it is destroyed.
std::string ReadText(TS_BufferStream& stream, size_t count)
{
    std::string out(count, '\0');
    out.resize(stream.Read(out.data(), count));
    return out;
}

size_t WriteText(TS_BufferStream& stream, const std::string& text) { return stream.Write(text.data(), text.size()); }

// Counts what reaches the stream below, to show which operations stay inside the buffer.
class TCountingStream : public TMemoryStream
{
public:
    size_t Read(void* buffer, size_t count) override
    {
        ++Calls;
        return TMemoryStream::Read(buffer, count);
    }
    size_t Write(const void* buffer, size_t count) override
    {
        ++Calls;
        return TMemoryStream::Write(buffer, count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        ++Calls;
        return TMemoryStream::Seek(offset, origin);
    }
    int64_t GetSize() override
    {
        ++Calls;
        return TMemoryStream::GetSize();
    }
    // Meant to be compared before and after an operation, so that calls made while setting up do
    // not matter.
    int Calls = 0;
};

} // namespace

TEST(BufferedFile, WrittenBytesAreWrittenOutBySeekAndReadBack)
{
    TTempDir dir;
    const std::string path = dir / "f.bin";
    TLFNFileStream stream(path, fmCreate);
    ASSERT_EQ(WriteText(stream, "0123456789"), 10u);
    EXPECT_EQ(FileSize(path), 0); // still in the buffer
    // Moving away forces the ten waiting bytes out first, which is why the file has its full size
    // while the stream is still open.
    EXPECT_EQ(stream.Seek(0, soBeginning), 0);
    EXPECT_EQ(FileSize(path), 10);
    EXPECT_EQ(ReadText(stream, 10), "0123456789");
    // Reading at the end answers zero bytes and raises nothing.
    EXPECT_EQ(ReadText(stream, 1), "");
}

TEST(BufferedFile, WriteAfterReadLandsAtTheLogicalPosition)
{
    TTempDir dir;
    const std::string path = dir.Write("f.bin", "abcdefghij");
    {
        TLFNFileStream stream(path, fmOpenReadWrite);
        ASSERT_EQ(ReadText(stream, 3), "abc"); // the whole file is read ahead
        // The read-ahead left the file below at 10 while the reader stands at 3. The write must go
        // to 3, replacing "de", and the position becomes 3 + 2 = 5.
        ASSERT_EQ(WriteText(stream, "XY"), 2u);
        EXPECT_EQ(stream.Position(), 5);
    }
    EXPECT_EQ(ReadFile(path), "abcXYfghij");
}

struct TWriteThenReadCase
{
    // Also becomes part of the test's name, so only letters, digits and underscores will do, and
    // no two cases may share one.
    const char* name;
    uint32_t bufSize;
    std::string written;
    // The three digits of "0123456789" that follow the written bytes: after "abcd" the read starts
    // at 4 and gives "456".
    std::string readAfter;
};

// Lets GoogleTest name the case in its messages instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const TWriteThenReadCase& c) { return os << c.name; }

class WriteThenRead : public testing::TestWithParam<TWriteThenReadCase>
{
};

// Without a seek between them, the read goes on after the written bytes, also when the write
// filled the buffer exactly and left nothing waiting.
TEST_P(WriteThenRead, ReadSeesTheBytesAfterTheWrittenOnes)
{
    const TWriteThenReadCase& c = GetParam();
    TTempDir dir;
    const std::string path = dir.Write("f.bin", "0123456789");
    {
        TLFNFileStream stream(path, fmOpenReadWrite, false, c.bufSize);
        ASSERT_EQ(WriteText(stream, c.written), c.written.size());
        EXPECT_EQ(ReadText(stream, 3), c.readAfter);
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.written.size() + 3));
    }
    // The written text covers the start and the rest stays, so "abcd" leaves "abcd456789"; the
    // read in between must not disturb the file.
    const std::string expected = c.written + std::string("0123456789").substr(c.written.size());
    EXPECT_EQ(ReadFile(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteThenRead,
                         testing::Values(TWriteThenReadCase{"waiting_bytes", 8192, "ab", "234"},
                                         TWriteThenReadCase{"buffer_filled_exactly", 4, "abcd", "456"},
                                         TWriteThenReadCase{"bigger_than_the_buffer", 4, "abcdef", "678"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TSeekEndCase
{
    int64_t offset;
    bool waiting; // the 100 bytes are still in the buffer
};

std::ostream& operator<<(std::ostream& os, const TSeekEndCase& c)
{
    return os << "offset " << c.offset << (c.waiting ? ", bytes waiting" : ", bytes in the file");
}

class SeekFromEnd : public testing::TestWithParam<TSeekEndCase>
{
};

TEST_P(SeekFromEnd, BothSignsCountBackwards)
{
    TTempDir dir;
    const std::string path = dir / "f.bin";
    // Without waiting bytes the file is complete before a read-only stream opens it; otherwise the
    // stream creates it and holds all 100 bytes itself.
    if (!GetParam().waiting) {
        testing_support::WriteFile(path, std::string(100, 'x'));
    }
    TLFNFileStream stream(path, GetParam().waiting ? fmCreate : fmOpenRead);
    if (GetParam().waiting) {
        ASSERT_EQ(WriteText(stream, std::string(100, 'x')), 100u);
    }
    // 5 and -5 both mean five bytes before the end: 100 - 5 = 95. With waiting bytes, the end must
    // include what is not in the file yet.
    EXPECT_EQ(stream.Seek(GetParam().offset, soEnd), 95);
    EXPECT_EQ(stream.Position(), 95);
    EXPECT_EQ(stream.GetSize(), 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, SeekFromEnd,
                         testing::Values(TSeekEndCase{5, false}, TSeekEndCase{-5, false}, TSeekEndCase{5, true},
                                         TSeekEndCase{-5, true}));

TEST(BufferedFile, UnknownSeekOriginIsRaisedWithItsNumber)
{
    TTempDir dir;
    TLFNFileStream stream(dir / "f.bin", fmCreate);
    // Caught by hand because the message is checked too, not just the type. FAIL() records the
    // failure and returns, so the handler below does not see it.
    try {
        stream.Seek(0, static_cast<TSeekOrigin>(3));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid seek origin (3)");
    }
}

TEST(BufferedFile, GetSizeCountsWaitingBytesAndKeepsThePosition)
{
    TTempDir dir;
    const std::string path = dir / "f.bin";
    TLFNFileStream stream(path, fmCreate);
    WriteText(stream, "0123456789");
    ASSERT_EQ(stream.Seek(4, soBeginning), 4);
    // Covers the digits 4 and 5 inside the ten bytes, so the size stays 10, the position becomes 6
    // and the next read gives "67".
    WriteText(stream, "ab");
    EXPECT_EQ(stream.GetSize(), 10);
    EXPECT_EQ(stream.Position(), 6);
    EXPECT_EQ(ReadText(stream, 2), "67");
    stream.SetSize(50);
    EXPECT_EQ(FileSize(path), 50);
    // The size is asked for by path and by handle, which shows that the handle belongs to the same
    // file.
    struct stat st;
    ASSERT_EQ(fstat(stream.Handle(), &st), 0);
    EXPECT_EQ(st.st_size, 50);
}

TEST(BufferedFile, OpeningAMissingFileRaisesTheOpenError)
{
    TTempDir dir;
    EXPECT_THROW(TLFNFileStream(dir / "missing", fmOpenRead | fmShareDenyWrite), EFOpenError);
}

struct TFlushModeCase
{
    unsigned mode;
    bool flushOut;
    // True only when flushOut was asked for and the mode can write; a read-only mode turns the
    // request down.
    bool expected;
};

std::ostream& operator<<(std::ostream& os, const TFlushModeCase& c)
{
    return os << "mode 0x" << std::hex << c.mode << (c.flushOut ? " flush" : " no flush");
}

class FlushOnDestroyMode : public testing::TestWithParam<TFlushModeCase>
{
};

TEST_P(FlushOnDestroyMode, OnlyForWritingModes)
{
    TTempDir dir;
    // The file exists beforehand because the modes that open rather than create need one.
    const std::string path = dir.Write("f.bin", "x");
    TLFNFileStream stream(path, GetParam().mode, GetParam().flushOut);
    EXPECT_EQ(stream.FlushOnDestroy(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlushOnDestroyMode,
                         testing::Values(TFlushModeCase{fmCreate, true, true}, TFlushModeCase{fmCreate, false, false},
                                         TFlushModeCase{fmOpenRead | fmShareDenyWrite, true, false},
                                         TFlushModeCase{fmOpenRead | fmShareDenyNone, true, false},
                                         TFlushModeCase{fmOpenReadWrite, true, true}));

// Position queries and a seek to where the stream already stands must not touch the stream below.
TEST(BufferStream, SeekToTheCurrentPositionCostsNothing)
{
    TCountingStream below;
    // Ten bytes fit in a buffer of 16, so the write leaves nothing to pass on.
    TS_BufferStream stream(below, 16);
    WriteText(stream, "0123456789");
    const int calls = below.Calls;
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(stream.Seek(10, soBeginning), 10);
    EXPECT_EQ(stream.Seek(0, soCurrent), 10);
    EXPECT_EQ(below.Calls, calls);
    // The stream is still writing and nothing has arrived below, so the seeks did not push the
    // waiting bytes out either.
    EXPECT_EQ(stream.State(), bsWrite);
    EXPECT_TRUE(below.Data().empty());
}

// Random reads, writes and seeks of every size around the buffer's, checked against a model.
TEST(BufferStream, MixedOperationsMatchAPlainModel)
{
    TMemoryStream below;
    std::string model = testing_support::RandomBytes(5000, 7);
    below.Write(model.data(), model.size());
    below.Seek(0, soBeginning);
    // A fixed seed makes a failure come back at the same step in each run.
    std::mt19937 rng(12345);
    {
        // Declared after the stream below and destroyed before it, so the last waiting bytes are
        // written out before the final comparison.
        TS_BufferStream stream(below, 64);
        size_t pos = 0;
        for (int step = 0; step < 3000; ++step) {
            const size_t sizes[] = {1, 3, 63, 64, 65, 127, 200, 1000};
            const size_t n = sizes[rng() % std::size(sizes)];
            switch (rng() % 4) {
            case 0:
            case 1: {
                // A read near the end gives what is left: at 4990 of 5000, asking for 64 yields 10
                // bytes. At the end itself it yields none.
                const std::string expected = pos < model.size() ? model.substr(pos, n) : std::string();
                ASSERT_EQ(ReadText(stream, n), expected) << "step " << step;
                pos += expected.size();
                break;
            }
            case 2: {
                const std::string data = testing_support::RandomBytes(n, step);
                ASSERT_EQ(WriteText(stream, data), n) << "step " << step;
                if (model.size() < pos + n) {
                    model.resize(pos + n);
                }
                model.replace(pos, n, data);
                pos += n;
                break;
            }
            default:
                // The + 1 allows the position just past the last byte, but none further, so a
                // write never leaves a gap that the model would have to fill.
                pos = rng() % (model.size() + 1);
                ASSERT_EQ(stream.Seek(static_cast<int64_t>(pos), soBeginning), static_cast<int64_t>(pos));
                break;
            }
            ASSERT_EQ(stream.Position(), static_cast<int64_t>(pos)) << "step " << step;
        }
        EXPECT_EQ(stream.GetSize(), static_cast<int64_t>(model.size()));
    }
    EXPECT_EQ(std::string(below.Data().begin(), below.Data().end()), model);
}

struct TFullDeviceCase
{
    const char* name;
    size_t before; // bytes written (and buffered) first
    size_t size;   // the write that must come back short
};

std::ostream& operator<<(std::ostream& os, const TFullDeviceCase& c) { return os << c.name; }

class FullDevice : public testing::TestWithParam<TFullDeviceCase>
{
};

TEST_P(FullDevice, WriteBeyondTheBufferAnswersFewerBytes)
{
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // The device opens normally and refuses each write for lack of space, so an error appears only
    // when the buffer is written out.
    TLFNFileStream stream("/dev/full", fmOpenWrite);
    // Small enough to stay in the buffer, so this write still succeeds in full.
    ASSERT_EQ(WriteText(stream, std::string(GetParam().before, 'a')), GetParam().before);
    // Only the shortfall is required; how many bytes were taken before the failure is left open.
    EXPECT_LT(WriteText(stream, std::string(GetParam().size, 'b')), GetParam().size);
}

// The sizes are reckoned around 8192: 100 + 8092 fills it exactly, and even that write must come
// back short, while 100 + 8192 goes over by 100.
INSTANTIATE_TEST_SUITE_P(Cases, FullDevice,
                         testing::Values(TFullDeviceCase{"empty_buffer_big_write", 0, 3 * 8192},
                                         TFullDeviceCase{"filling_the_buffer", 100, 8192},
                                         TFullDeviceCase{"last_piece_fits_exactly", 100, 8092},
                                         TFullDeviceCase{"across_several_buffers", 5000, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FullDeviceErrors, SeekWithWaitingBytesRaisesSeekErrorAndFlushReports)
{
    if (!FileExists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    {
        TLFNFileStream stream("/dev/full", fmOpenWrite);
        ASSERT_EQ(WriteText(stream, "0123456789"), 10u); // fits in the buffer
        // The seek has to write out the ten bytes first, and that failure is raised as a seek
        // error. Leaving the block then destroys a stream whose bytes could not be written, which
        // must not throw.
        try {
            stream.Seek(0, soBeginning);
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Seek error");
        }
    }
    TLFNFileStream stream("/dev/full", fmOpenWrite);
    ASSERT_EQ(WriteText(stream, "0123456789"), 10u);
    // Flush tells of the same failure through its result, where Seek raises an exception.
    EXPECT_FALSE(stream.Flush());
}
