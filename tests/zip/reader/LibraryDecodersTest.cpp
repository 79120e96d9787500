// LibraryDecodersTest.cpp -- BZip2, LZMA, Zstandard, XZ and Deflate64 entries, written by 7zz, by Python's own
// modules and by the zstd program, extract to the bytes that went in; damaged and cut data fails
// the entry, never the process.
#include "zip/extract/LibraryDecoders.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "support/RawZip.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/TUnZip.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>

#include <random>

using namespace testing_support;

namespace {

// Text that packs well, then bytes that do not: several chunks of input and of output.
std::string Content()
{
    std::string data;
    for (int i = 0; i < 9000; ++i) {
        data += "Zerva Larkot " + std::to_string(i % 97) + "\n";
    }
    std::mt19937 random(7);
    auto noise = [&random](size_t n) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i) {
            bytes += static_cast<char>(random() & 0xFF);
        }
        return bytes;
    };
    // A block met again 50,000 bytes on (beyond deflate's window, within Deflate64's), and a run
    // longer than deflate's longest match.
    const std::string block = noise(20000);
    data += block + noise(30000) + block + std::string(100000, 'a') + noise(20000);
    return data;
}

struct TMethodCase
{
    const char* Name;
    int Method;
    int Pieces;
    const char* SevenZipMethod; // made by 7zz -mm=... instead of the script
};

void PrintTo(const TMethodCase& c, std::ostream* os) { *os << c.Name; }

// clang-format off
const TMethodCase MethodCases[] = {
    {"bzip2", 12, 1, nullptr},
    {"bzip2_streams", 12, 3, nullptr},
    {"bzip2_7zz", 12, 1, "BZip2"},
    {"lzma", 14, 1, nullptr},
    {"lzma_7zz", 14, 1, "LZMA"},
    {"zstd", 93, 1, nullptr},
    {"zstd_frames", 93, 3, nullptr},
    {"xz", 95, 1, nullptr},
    {"xz_streams", 95, 2, nullptr},
};
// clang-format on

class LibraryMethods : public testing::TestWithParam<TMethodCase>
{
protected:
    // An archive of big.bin (the method under test), empty.txt (the same method) and c.txt (deflated).
    std::string Archive(const TRawEntry& big = {})
    {
        const TMethodCase& c = GetParam();
        const std::string path = FTemp / "m.zip";
        if (c.SevenZipMethod) {
            FTemp.Write("src/big.bin", FContent);
            FTemp.Write("src/empty.txt", "");
            const TCommandResult r =
                testing_support::Run({"sh", "-c", "cd \"$0\" && 7zz a -tzip -bd -mx=9 -mm=$1 \"$2\" big.bin empty.txt",
                                      FTemp / "src", c.SevenZipMethod, path});
            EXPECT_EQ(r.ExitCode, 0) << r.Error;
            return path;
        }
        TRawEntry entry = big;
        entry.Name = "big.bin";
        entry.Data = FContent;
        entry.Method = c.Method;
        entry.Pieces = c.Pieces;
        TRawEntry empty;
        empty.Name = "empty.txt";
        empty.Method = c.Method;
        TRawEntry text;
        text.Name = "c.txt";
        text.Data = "deflated beside it";
        TRawArchive raw;
        raw.Entries = {entry, empty, text};
        EXPECT_EQ(WriteRawZip(path, raw), "");
        return path;
    }

    // CheckArchive's verdict; an exception of the engine is a failure too.
    static bool Sound(TUnZip& zip)
    {
        try {
            return zip.CheckArchive();
        } catch (const platform::Exception&) {
            return false;
        }
    }

    TTempDir FTemp;
    const std::string FContent = Content();
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

TEST_P(LibraryMethods, ExtractToTheBytesThatWentIn)
{
    const std::string archive = Archive();
    TUnZip zip;
    zip.SetZipName(archive);
    EXPECT_TRUE(Sound(zip));
    zip.SetDestDir(FTemp / "out");
    zip.SetDoAll(true);
    EXPECT_EQ(zip.UnZip(), zip.Count());
    EXPECT_TRUE(zip.SkippedEntries().empty());
    EXPECT_TRUE(ReadFile(FTemp / "out/big.bin") == FContent);
    EXPECT_EQ(ReadFile(FTemp / "out/empty.txt"), "");
    EXPECT_TRUE(FUi.Shown.empty());
    // The peers read the single streams as they were meant (unzip knows BZip2 and Deflate64, 7zz BZip2 and LZMA, not
    // XZ and Zstandard); neither takes streams one after another.
    const TMethodCase& c = GetParam();
    if (c.Pieces == 1 && (c.Method == 12 || c.Method == 9)) {
        const TCommandResult r = testing_support::Run({"unzip", "-p", archive, "big.bin"});
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(r.Output == FContent);
    }
    if (c.Pieces == 1 && (c.Method == 12 || c.Method == 14 || c.Method == 9)) {
        const TCommandResult r = testing_support::Run({"7zz", "t", archive});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
    }
}

TEST_P(LibraryMethods, DamagedOrCutDataFailsTheEntry)
{
    if (GetParam().SevenZipMethod) {
        // A byte changed in big.bin's data, and the data cut short where its central header says.
        for (const int damage : {0, 1}) {
            const std::string archive = Archive();
            std::string bytes = ReadFile(archive);
            if (damage == 0) {
                bytes[bytes.size() / 3] ^= 0x55;
            } else {
                // big.bin's central header comes first; the reader goes by its sizes.
                const size_t central = bytes.find(std::string("PK\x01\x02", 4));
                bytes[central + 21] = static_cast<char>(bytes[central + 21] - 1); // 256 bytes fewer
            }
            WriteFile(archive, bytes);
            TUnZip zip;
            zip.SetZipName(archive);
            EXPECT_FALSE(Sound(zip)) << damage;
        }
        return;
    }
    TRawEntry flipped;
    flipped.FlipMiddle = true;
    TRawEntry cut;
    cut.CutCompressed = 100;
    TRawEntry badCrc;
    badCrc.BadCrc = true;
    for (const TRawEntry& damage : {flipped, cut, badCrc}) {
        const std::string archive = Archive(damage);
        TUnZip zip;
        zip.SetZipName(archive);
        EXPECT_FALSE(Sound(zip));
        zip.SetDestDir(FTemp / "out");
        zip.SetDoAll(true);
        try {
            zip.UnZip();
        } catch (const platform::Exception&) {
            // the decoder's verdict on the data
        }
        EXPECT_FALSE(platform::FileExists(FTemp / "out/big.bin"));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryMethods, testing::ValuesIn(MethodCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace

namespace {

// The engine's own Deflate64 inflater on damaged streams: every flip and cut of a real stream
// (7zz's, with matches beyond 32 KiB) ends with the engine's exception or a short or wrong output,
// never beyond the declared size (run it under the sanitizer build too).
TEST(Deflate64Robustness, FlippedAndCutStreamsEndCleanly)
{
    TTempDir dir;
    std::string content;
    std::mt19937 random(11);
    std::string block;
    for (int i = 0; i < 9000; ++i) {
        block += static_cast<char>('a' + random() % 7);
    }
    content = block + std::string(40000, 'q') + block + "end";
    dir.Write("d.txt", content);
    const TCommandResult made =
        testing_support::Run({"sh", "-c", "cd \"$0\" && 7zz a -tzip -bd -mx=9 -mm=Deflate64 a.zip d.txt", dir.Path()});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string zip = ReadFile(dir / "a.zip");
    ASSERT_GT(zip.size(), 30u);
    auto u16 = [&zip](size_t at) {
        return static_cast<size_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8);
    };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    ASSERT_EQ(u16(8), 9u);
    const std::string stream = zip.substr(30 + u16(26) + u16(28), u32(18));

    auto decode = [&](const std::string& data) {
        TExtractEntry entry;
        entry.compression_method = 9;
        entry.compressed_size = data.size();
        entry.uncompressed_size = content.size();
        struct : TExtractSource
        {
            const std::string* Data = nullptr;
            size_t At = 0;
            size_t Read(uint8_t* into, size_t count) override
            {
                const size_t n = std::min(count, Data->size() - At);
                std::copy_n(Data->data() + At, n, into);
                At += n;
                return n;
            }
        } source;
        source.Data = &data;
        TMemorySink sink;
        TExtractRun run;
        run.StartEntry(entry, source, sink);
        try {
            ExpandDeflate64(run);
        } catch (const EBiggerThanUncompressed&) {
        } catch (const EZLibError&) {
        }
        EXPECT_LE(run.Written(), content.size());
        return sink.Data;
    };
    ASSERT_TRUE(decode(stream) == content);
    for (size_t at = 0; at < stream.size(); at += at < 300 ? 1 : 7) {
        for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = stream;
            damaged[at] = static_cast<char>(damaged[at] ^ flip);
            decode(damaged);
        }
        decode(stream.substr(0, at));
    }
}

} // namespace
