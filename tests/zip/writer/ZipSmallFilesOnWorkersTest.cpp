// ZipSmallFilesOnWorkersTest.cpp -- many small files deflated on the worker threads: the archive is the
// one-thread archive byte for byte, and progress, messages and interruptions come as with one thread.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "WriterTestSupport.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

constexpr size_t Block = 64 << 10;
constexpr uint64_t Threshold = 1 << 20;

std::string Text(size_t size, unsigned seed)
{
    std::string text;
    const char* words[] = {"elev ", "klasse ", "rapport ", "vurdering ", "skole ", "fag\n"};
    while (text.size() < size) {
        text += words[(text.size() * 7 + seed) % 6];
    }
    text.resize(size);
    return text;
}

// Sources of every kind the writer meets among many files, with one modification time, so two
// runs over them give the same archive: text and random files from empty to just below the
// threshold, a name given twice (the second is left out), a stored file (NoCompressList), a
// folder item, a name that cannot be opened, and when asked a large file between them (the block
// road, whose stream differs from the one-thread stream by design).
struct TSources
{
    TTempDir Dir;
    std::vector<std::string> Items;

    explicit TSources(bool withLarge = false)
    {
        const std::string a = Dir.Mkdir("a");
        const std::string b = Dir.Mkdir("b");
        const size_t sizes[] = {0, 1, 100, 4096, 65534, 65535, 65536, 200000, Threshold - 1};
        unsigned seed = 1;
        for (const size_t size : sizes) {
            Items.push_back(Dir.Write("a/t" + std::to_string(size) + ".txt", Text(size, seed++)));
            Items.push_back(Dir.Write("a/r" + std::to_string(size) + ".bin", RandomBytes(size, seed++)));
        }
        if (withLarge) {
            Items.push_back(Dir.Write("a/large.txt", Text(3 * Threshold + 17, 40)));
        }
        for (int i = 0; i < 300; ++i) {
            Items.push_back(Dir.Write("a/f" + std::to_string(i) + ".txt", Text(1000 + 37 * i, i)));
        }
        Items.push_back(Dir.Write("b/t100.txt", "the same name as an earlier entry"));
        Items.push_back(Dir.Write("a/stored.png", Text(30000, 3)));
        Items.push_back(Dir.Mkdir("a/folder") + "/");
        Items.push_back(Dir / "a/missing.txt");
        Items.push_back(Dir.Write("a/last.txt", Text(5000, 9)));
        const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
        for (const std::string& item : Items) {
            utimes(platform::ExcludeTrailingPathDelimiter(item).c_str(), times);
        }
    }
};

struct TRun
{
    int Written = 0;
    std::string Archive;
    std::vector<std::pair<std::string, uint64_t>> Progress;
    std::vector<std::string> Shown;
};

TRun ZipWith(const TSources& sources, unsigned threads, int level = 6)
{
    TTempDir out;
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    TRun run;
    const std::string archive = out / "out.zip";
    run.Written = ZipFiles(archive, sources.Items, [&](TZip& zip) {
        zip.SetPackLevel(level);
        zip.SetParallelDeflate({threads, Block, Threshold});
        zip.NoCompressList().push_back("*.png");
        zip.OnProgress = [&](const std::string& name, uint64_t bytes) { run.Progress.emplace_back(name, bytes); };
    });
    run.Archive = ReadFile(archive);
    for (const auto& shown : ui.Shown) {
        run.Shown.push_back(shown.Text);
    }
    return run;
}

TEST(ZipSmallFilesOnWorkersTest, ArchiveIsTheOneThreadArchiveByteForByte)
{
    const TSources sources;
    for (const int level : {1, 6, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const TRun one = ZipWith(sources, 1, level);
        ASSERT_EQ(one.Written, static_cast<int>(sources.Items.size()) - 2) << "the duplicate and the missing file";
        for (const unsigned threads : {2u, 15u}) {
            const TRun many = ZipWith(sources, threads, level);
            EXPECT_EQ(many.Written, one.Written) << threads << " threads";
            EXPECT_TRUE(many.Archive == one.Archive) << threads << " threads: the archives differ";
            EXPECT_EQ(many.Progress, one.Progress) << threads << " threads";
            EXPECT_EQ(many.Shown, one.Shown) << threads << " threads";
        }
    }
}

TEST(ZipSmallFilesOnWorkersTest, AmongLargeFilesEveryEntryIsAsBeforeAndPeersReadThem)
{
    const TSources sources(true);
    const TRun one = ZipWith(sources, 1);
    const TRun many = ZipWith(sources, 15);
    EXPECT_EQ(many.Written, one.Written);
    EXPECT_EQ(many.Shown, one.Shown);
    TTempDir dumps;
    const std::vector<TEntryDump> oneEntries = DumpEntries(dumps.Write("one.zip", one.Archive));
    const std::vector<TEntryDump> manyEntries = DumpEntries(dumps.Write("many.zip", many.Archive));
    ASSERT_EQ(manyEntries.size(), oneEntries.size());
    for (size_t i = 0; i < oneEntries.size(); ++i) {
        EXPECT_EQ(manyEntries[i].Name, oneEntries[i].Name);
        EXPECT_EQ(manyEntries[i].Crc, oneEntries[i].Crc) << oneEntries[i].Name;
        EXPECT_EQ(manyEntries[i].Sha256, oneEntries[i].Sha256) << oneEntries[i].Name;
        if (oneEntries[i].Name != "large.txt") {
            EXPECT_EQ(manyEntries[i].CompressedSize, oneEntries[i].CompressedSize) << oneEntries[i].Name;
        }
    }
    TTempDir out;
    const std::string archive = out / "out.zip";
    ZipFiles(archive, sources.Items, [](TZip& zip) { zip.SetParallelDeflate({15, Block, Threshold}); });
    std::map<std::string, std::string> expected;
    for (const std::string& item : sources.Items) {
        const std::string name = platform::ExtractFileName(platform::ExcludeTrailingPathDelimiter(item));
        if (item.back() == '/') {
            expected[name + "/"] = Sha256Hex("");
        } else if (platform::PathExists(item) && expected.count(name) == 0) {
            expected[name] = Sha256Hex(ReadFile(item));
        }
    }
    ExpectPeersAccept(archive, expected);
}

// Cancel at a pump in the middle of the small files: the same exception as with one thread, no
// archive left, and no worker outlives Zip.
class TCancelAtPump : public platform::TRecordingUserInterface
{
public:
    int At = 0;
    TZip* Writer = nullptr;
    int Pumps = 0;
    bool PumpMessages() override
    {
        if (++Pumps == At && Writer) {
            Writer->CancelTheOperation();
        }
        return TRecordingUserInterface::PumpMessages();
    }
};

TEST(ZipSmallFilesOnWorkersTest, CancelEndsAsWithOneThread)
{
    const TSources sources;
    for (const int at : {2, 40, 200}) {
        std::vector<std::string> outcomes;
        for (const unsigned threads : {1u, 15u}) {
            TTempDir out;
            TCancelAtPump ui;
            ui.At = at;
            platform::TScopedUserInterface use(ui);
            const std::string archive = out / "out.zip";
            std::string outcome = "no exception";
            try {
                ZipFiles(archive, sources.Items, [&](TZip& zip) {
                    ui.Writer = &zip;
                    zip.SetParallelDeflate({threads, Block, Threshold});
                });
            } catch (const EUserCanceled& e) {
                outcome = std::string("EUserCanceled: ") + e.what();
            }
            EXPECT_FALSE(platform::PathExists(archive)) << threads << " threads, pump " << at;
            outcomes.push_back(outcome);
        }
        EXPECT_EQ(outcomes[0], outcomes[1]) << "pump " << at;
        EXPECT_NE(outcomes[1], "no exception") << "pump " << at;
    }
}

// A reader may take the archive's beginning as Zip settles it, while the rest is still being
// written (the package's encryption does): those bytes must be in the file already and stay as
// they are to the end, whichever road the entries took. Settling changes no byte of the archive.
TEST(ZipSettledBytesTest, SettledBytesAreInTheFileAndNeverChange)
{
    // Settles come a mebibyte apart at least: random files of more than that among the others
    // make sure there are several.
    const TSources sources(true);
    std::vector<std::string> items = sources.Items;
    for (const size_t at : {items.size(), size_t{200}, size_t{10}}) {
        const std::string name = "a/random" + std::to_string(at) + ".bin";
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                     sources.Dir.Write(name, RandomBytes(3 * Threshold / 2, at)));
    }
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TTempDir out;
        const std::string archive = out / "out.zip";
        auto configure = [&](TZip& zip) {
            zip.SetParallelDeflate({threads, Block, Threshold});
            zip.NoCompressList().push_back("*.png");
        };
        std::vector<std::string> settled;
        ZipFiles(archive, items, [&](TZip& zip) {
            configure(zip);
            zip.OnSettled = [&](uint64_t bytes) {
                const std::string now = ReadFile(archive);
                EXPECT_GE(now.size(), bytes) << "settled bytes not in the file yet";
                settled.push_back(now.substr(0, bytes));
            };
        });
        const std::string written = ReadFile(archive);
        platform::DeleteFile(archive);
        ZipFiles(archive, items, configure);
        EXPECT_TRUE(ReadFile(archive) == written) << "the archive differs from one written without settling";

        ASSERT_GE(settled.size(), 3u) << "settled only at the end";
        EXPECT_GT(settled.back().size(), written.size() / 2);
        for (size_t i = 0; i < settled.size(); ++i) {
            EXPECT_TRUE(i == 0 || settled[i].size() > settled[i - 1].size()) << "settle " << i << " went back";
            EXPECT_TRUE(written.compare(0, settled[i].size(), settled[i]) == 0)
                << "bytes of settle " << i << " (" << settled[i].size() << ") changed later";
        }
    }
}

} // namespace
