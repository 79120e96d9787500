// ZipParallelDeflateTest.cpp -- large files deflated by worker threads: archives every peer reads, and the
// same warnings, cancel, pause and failures as with one deflate stream, with no worker left afterwards.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <zlib.h>

#include "WriterTestSupport.h"
#include "platform/Files.h"
#include "platform/WorkerThreads.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

constexpr size_t Block = 64 << 10;

// Every file goes to the workers, in small blocks, so that small sources cover every case.
TZip::TParallelDeflate Workers(unsigned threads, TDeflateEngine engine = DefaultDeflateEngine())
{
    return {threads, Block, 0, engine};
}

// The threads of this process, as the kernel lists them.
int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir)) {
            count += e->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// The thread count once the threads that have ended are gone: a joined thread stays listed in
// /proc for a moment while the kernel finishes its exit. Waits (at most two seconds) until the
// count is at most `atMost`, or, without a bound, until it holds still for 20 ms.
int SettledThreadCount(int atMost = -1)
{
    using namespace std::chrono;
    const auto end = steady_clock::now() + seconds(2);
    int count = ThreadCount();
    auto stillSince = steady_clock::now();
    while (steady_clock::now() < end) {
        if (atMost >= 0 ? count <= atMost : steady_clock::now() - stillSince >= milliseconds(20)) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(1));
        const int now = ThreadCount();
        if (now != count) {
            count = now;
            stillSince = steady_clock::now();
        }
    }
    return count;
}

// Words in a random order: deflate finds matches across the block boundaries.
std::string Text(size_t size)
{
    static const char* const words[] = {"elev ", "klasse ", "rapport ", "vurdering ", "skole ", "\n"};
    std::string text;
    uint64_t state = 7;
    while (text.size() < size) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        text += words[(state >> 33) % 6];
    }
    text.resize(size);
    return text;
}

uint32_t ZlibCrc(const std::string& data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct TSourceCase
{
    const char* label;
    std::string (*make)();
};

std::ostream& operator<<(std::ostream& out, const TSourceCase& c) { return out << c.label; }

const TSourceCase SourceCases[] = {
    {"empty", [] { return std::string(); }},
    {"one byte", [] { return std::string("x"); }},
    {"exactly one block", [] { return Text(Block); }},
    {"one block and one byte", [] { return Text(Block + 1); }},
    {"many blocks", [] { return Text(40 * Block + 123); }},
    {"incompressible", [] { return RandomBytes(9 * Block + 7, 5); }},
};

class ZipParallelSourceTest : public testing::TestWithParam<std::tuple<TSourceCase, unsigned, TDeflateEngine>>
{
};

TEST_P(ZipParallelSourceTest, PeersReadTheArchiveAndTheCrcIsTheFilesCrc)
{
    const auto& [source, threads, engine] = GetParam();
    TTempDir dir;
    const std::string content = source.make();
    const std::string path = dir.Write("source.bin", content);
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(ZipFiles(archive, {path}, [&](TZip& zip) { zip.SetParallelDeflate(Workers(threads, engine)); }), 1);

    const std::vector<TEntryDump> entries = DumpEntries(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Method, 8u);
    EXPECT_EQ(entries[0].Size, content.size());
    EXPECT_EQ(entries[0].Crc, ZlibCrc(content));
    ExpectPeersAccept(archive, {{"source.bin", Sha256Hex(content)}});

    TZip reader;
    reader.SetZipName(archive);
    reader.SetDestDir(dir.Mkdir("out"));
    reader.SetDoAll(true);
    EXPECT_EQ(reader.UnZip(), 1);
    EXPECT_EQ(ReadFile(dir / "out/source.bin"), content);
}

INSTANTIATE_TEST_SUITE_P(Sources, ZipParallelSourceTest,
                         testing::Combine(testing::ValuesIn(SourceCases), testing::Values(1u, 2u, 15u),
                                          testing::Values(TDeflateEngine::Libdeflate, TDeflateEngine::Zlib)));

// libdeflate's blocks take no dictionary, so the blocks joined on any number of workers, or on the
// calling thread, are the same bytes; small files are deflated whole either way.
TEST(ZipParallelDeflateTest, LibdeflateArchiveIsTheSameOnAnyNumberOfThreads)
{
    TTempDir dir;
    const std::vector<std::string> files = {dir.Write("big.txt", Text(40 * Block + 123)),
                                            dir.Write("small.txt", Text(Block / 2)),
                                            dir.Write("noise.bin", RandomBytes(5 * Block + 1, 9))};
    std::string first;
    for (const unsigned threads : {1u, 2u, 15u}) {
        SCOPED_TRACE(threads);
        const std::string archive = dir / ("out" + std::to_string(threads) + ".zip");
        ASSERT_EQ(ZipFiles(archive, files,
                           [&](TZip& zip) {
                               zip.SetParallelDeflate({threads, Block, 2 * Block, TDeflateEngine::Libdeflate});
                           }),
                  3);
        const std::string bytes = ReadFile(archive);
        if (first.empty()) {
            first = bytes;
        }
        EXPECT_EQ(bytes.size(), first.size());
        EXPECT_EQ(DumpEntries(archive, false).size(), 3u);
        // The data, up to the central directory (whose DOS times may differ by a second).
        EXPECT_EQ(bytes.substr(0, bytes.size() / 2), first.substr(0, first.size() / 2));
    }
}

// Below the threshold, and when storing, the file takes the one-stream road: the same bytes as
// with one thread.
TEST(ZipParallelDeflateTest, SmallFilesAndStoredFilesKeepTheOneStream)
{
    TTempDir dir;
    const std::string path = dir.Write("source.txt", Text(3 * Block));
    for (const int level : {0, 6}) {
        const std::string one = dir / ("one" + std::to_string(level) + ".zip");
        const std::string many = dir / ("many" + std::to_string(level) + ".zip");
        ASSERT_EQ(ZipFiles(one, {path},
                           [&](TZip& zip) {
                               zip.SetPackLevel(level);
                               zip.SetParallelDeflate({1, Block, level == 0 ? 0 : 4 * Block});
                           }),
                  1);
        ASSERT_EQ(ZipFiles(many, {path},
                           [&](TZip& zip) {
                               zip.SetPackLevel(level);
                               zip.SetParallelDeflate({15, Block, level == 0 ? 0 : 4 * Block});
                           }),
                  1);
        const std::string a = ReadFile(one);
        const std::string b = ReadFile(many);
        // The archives differ only in the DOS time stamp, when a second passes between them.
        EXPECT_EQ(a.size(), b.size()) << "level " << level;
        EXPECT_EQ(a.substr(a.size() / 2, 100), b.substr(b.size() / 2, 100)) << "level " << level;
    }
}

// Another program changes the file at the first message pump, which both roads reach after the
// first 64 KiB of the file.
struct TChangeCase
{
    const char* label;
    void (*change)(const std::string& path);
};

std::ostream& operator<<(std::ostream& out, const TChangeCase& c) { return out << c.label; }

const TChangeCase ChangeCases[] = {
    {"shrinks", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 1 << 20), 0); }},
    {"grows",
     [](const std::string& path) {
         const std::string more = RandomBytes(1 << 20, 77);
         FILE* f = fopen(path.c_str(), "ab");
         ASSERT_NE(f, nullptr);
         fwrite(more.data(), 1, more.size(), f);
         fclose(f);
     }},
    {"disappears", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
};

class ZipParallelSourceChangeTest : public testing::TestWithParam<TChangeCase>
{
};

TEST_P(ZipParallelSourceChangeTest, SameWarningAndSameEntryAsOneStream)
{
    const TChangeCase& c = GetParam();
    struct TResult
    {
        std::vector<platform::TRecordingUserInterface::TShown> shown;
        uint64_t size = 0;
        uint32_t crc = 0;
        std::string digest;
    };
    auto zipWith = [&](unsigned threads) {
        TTempDir dir;
        const std::string path = dir.Write("changing.bin", RandomBytes(3 << 20, 3));
        TPumpHook ui;
        ui.OnFirstPump = [&] { c.change(path); };
        platform::TScopedUserInterface use(ui);
        const std::string archive = dir / "out.zip";
        TResult r;
        EXPECT_EQ(ZipFiles(archive, {path}, [&](TZip& zip) { zip.SetParallelDeflate(Workers(threads)); }), 1);
        r.shown = ui.Shown;
        const std::vector<TEntryDump> entries = DumpEntries(archive);
        EXPECT_EQ(entries.size(), 1u);
        if (!entries.empty()) {
            r.size = entries[0].Size;
            r.crc = entries[0].Crc;
            r.digest = entries[0].Sha256;
            ExpectPeersAccept(archive, {{"changing.bin", r.digest}});
        }
        return r;
    };
    const TResult one = zipWith(1);
    const TResult many = zipWith(15);
    ASSERT_EQ(one.shown.size(), many.shown.size());
    for (size_t i = 0; i < one.shown.size(); ++i) {
        EXPECT_EQ(one.shown[i].Text, many.shown[i].Text);
        EXPECT_EQ(one.shown[i].Flags, many.shown[i].Flags);
    }
    EXPECT_EQ(one.size, many.size);
    EXPECT_EQ(one.crc, many.crc);
    EXPECT_EQ(one.digest, many.digest);
    if (std::string(c.label) == "shrinks") {
        ASSERT_EQ(many.shown.size(), 1u);
        EXPECT_EQ(many.shown[0].Text, "File size changed while it was being read");
        EXPECT_EQ(many.size, 1u << 20);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ZipParallelSourceChangeTest, testing::ValuesIn(ChangeCases));

// Runs `action` at the pump numbered `at` (counting from 1) with the writer at hand.
class TCountingPumps : public platform::TRecordingUserInterface
{
public:
    std::vector<std::pair<int, std::function<void()>>> Actions;
    int Pumps = 0;
    int MostThreads = 0;
    bool PumpMessages() override
    {
        ++Pumps;
        MostThreads = std::max(MostThreads, ThreadCount());
        for (auto& [at, action] : Actions) {
            if (at == Pumps && action) {
                action();
            }
        }
        return TRecordingUserInterface::PumpMessages();
    }
};

// What a Zip call of a large file ends with when the user cancels at the third pump, or pauses there and
// goes on at the next one; or when the deflate level is one zlib refuses (raised by a worker).
struct TInterruptCase
{
    const char* label;
    bool cancel;
    bool pause;
    int level;
};

std::ostream& operator<<(std::ostream& out, const TInterruptCase& c) { return out << c.label; }

const TInterruptCase InterruptCases[] = {
    {"cancel", true, false, 6},
    {"pause and go on", false, true, 6},
    {"a level zlib does not take", false, false, 12},
};

class ZipParallelInterruptTest : public testing::TestWithParam<TInterruptCase>
{
};

TEST_P(ZipParallelInterruptTest, EndsAsWithOneStreamAndNoWorkerOutlivesZip)
{
    const TInterruptCase& c = GetParam();
    struct TOutcome
    {
        std::string exception; // type and text, empty when none
        bool archiveLeft = false;
        std::string digest;
    };
    const std::string content = RandomBytes(2 << 20, 11);
    auto zipWith = [&](unsigned threads) {
        TTempDir dir;
        const std::string path = dir.Write("big.bin", content);
        const std::string archive = dir / "out.zip";
        TCountingPumps ui;
        TZip* writer = nullptr;
        if (c.cancel) {
            ui.Actions.push_back({3, [&] { writer->CancelTheOperation(); }});
        }
        if (c.pause) {
            ui.Actions.push_back({3, [&] { writer->PauseTheOperation(); }});
            ui.Actions.push_back({4, [&] { writer->RestartTheOperation(); }});
        }
        platform::TScopedUserInterface use(ui);
        // A sanitizer's runtime starts a helper thread with the first thread of the process; it is there now.
        std::thread([] {}).join();
        const int before = SettledThreadCount();
        TOutcome r;
        try {
            ZipFiles(archive, {path}, [&](TZip& zip) {
                writer = &zip;
                zip.SetPackLevel(c.level);
                zip.SetParallelDeflate(Workers(threads));
            });
        } catch (const EUserCanceled& e) {
            r.exception = std::string("EUserCanceled: ") + e.what();
        } catch (const EZCompressionError& e) {
            r.exception = std::string("EZCompressionError: ") + e.what();
        }
        EXPECT_EQ(SettledThreadCount(before), before) << threads << " threads";
        if (threads > 1 && c.level == 6) {
            EXPECT_GE(ui.MostThreads, before + static_cast<int>(threads)) << "the workers ran";
        }
        r.archiveLeft = platform::PathExists(archive);
        if (r.archiveLeft) {
            r.digest = DumpEntries(archive).at(0).Sha256;
        }
        return r;
    };
    const TOutcome one = zipWith(1);
    const TOutcome many = zipWith(15);
    EXPECT_EQ(one.exception, many.exception);
    EXPECT_EQ(one.archiveLeft, many.archiveLeft);
    EXPECT_EQ(one.digest, many.digest);
    if (c.pause) {
        EXPECT_EQ(many.exception, "");
        EXPECT_EQ(many.digest, Sha256Hex(content));
    } else {
        EXPECT_NE(many.exception, "");
        EXPECT_FALSE(many.archiveLeft);
    }
}

INSTANTIATE_TEST_SUITE_P(Interruptions, ZipParallelInterruptTest, testing::ValuesIn(InterruptCases));

// LARKOT_THREADS limits the workers; a value that is no number is not a limit.
TEST(ZipParallelDeflateTest, ThreadsComeFromTheCoresAndLarkotThreads)
{
    const char* old = std::getenv("LARKOT_THREADS");
    const std::string saved = old ? old : "";
    setenv("LARKOT_THREADS", "2", 1);
    // The cores are the process's own (its CPU set), not the machine's.
    EXPECT_EQ(TZip::DefaultParallelDeflate().Threads, std::min(2u, std::max(1u, platform::UsableCores())));
    setenv("LARKOT_THREADS", "1", 1);
    EXPECT_EQ(TZip().ParallelDeflate().Threads, 1u);
    setenv("LARKOT_THREADS", "many", 1);
    const unsigned cores = std::min(TZip::MaxDeflateThreads, std::max(1u, platform::UsableCores()));
    EXPECT_EQ(TZip::DefaultParallelDeflate().Threads, cores);
    unsetenv("LARKOT_THREADS");
    EXPECT_EQ(TZip::DefaultParallelDeflate().Threads, cores);
    if (old) {
        setenv("LARKOT_THREADS", saved.c_str(), 1);
    }
}

} // namespace
