// ParallelExtractTest.cpp -- extraction with worker threads: the same files, names, questions and
// verdicts as one entry after another; a damaged entry, a cancel and an archive that ends early
// leave no file unnamed and none of the later entries named. The thread sanitizer step runs these.
#include "platform/CreatedFiles.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "platform/WorkerThreads.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/ReaderTestSupport.h"
#include "zip/reader/TUnZip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>

using namespace testing_support;
using namespace reader_test;

namespace {

// LARKOT_THREADS for one scope.
class TThreads
{
public:
    explicit TThreads(const std::string& threads)
    {
        if (const char* old = std::getenv("LARKOT_THREADS")) {
            FOld = old;
        }
        setenv("LARKOT_THREADS", threads.c_str(), 1);
    }
    ~TThreads()
    {
        if (FOld) {
            setenv("LARKOT_THREADS", FOld->c_str(), 1);
        } else {
            unsetenv("LARKOT_THREADS");
        }
    }
    TThreads(const TThreads&) = delete;
    TThreads& operator=(const TThreads&) = delete;

private:
    std::optional<std::string> FOld;
};

// Many small entries, some deflated, a few larger than the pieces the workers are fed (256 KiB
// compressed), and bare names that come twice from different folders.
std::vector<TTestEntry> MixedEntries()
{
    std::vector<TTestEntry> entries;
    for (int i = 0; i < 120; ++i) {
        const size_t size = i % 40 == 7 ? (700u << 10) + static_cast<size_t>(i) : 50u + static_cast<size_t>(i) * 37;
        std::string data = i % 3 == 0 ? RandomBytes(size, static_cast<uint64_t>(i))
                                      : std::string(size, static_cast<char>('a' + i % 26));
        const std::string name = (i % 25 == 24 ? "again/f" + std::to_string(i - 1) : "f" + std::to_string(i)) + ".txt";
        entries.push_back({name, std::move(data), i % 2 == 0});
    }
    return entries;
}

// A reader whose workers' threads come from a factory of the test's.
class TStartingUnZip : public TUnZip
{
public:
    explicit TStartingUnZip(TThreadStarter start) { Options().StartThread = std::move(start); }
};

class ParallelExtract : public testing::Test
{
protected:
    std::string Archive(const std::vector<TTestEntry>& entries)
    {
        const std::string path = FTemp / "t.zip";
        WriteTestZip(path, entries);
        return path;
    }
    struct TOutcome
    {
        int Extracted = 0;
        std::map<std::string, std::string> Tree;
        std::vector<std::string> Questions;
        std::vector<std::pair<std::string, TSkipReason>> Skipped;
    };
    // One UnZip of the archive into a fresh folder with `threads` workers; the overwrite questions
    // get the answers given, in turn.
    TOutcome Run(const std::string& archive, const std::string& threads, std::vector<int> answers = {},
                 TThreadStarter start = nullptr, const std::string& tag = "")
    {
        const TThreads use(threads);
        const std::string dest = FTemp / ("out" + threads + tag);
        platform::TRecordingUserInterface ui(std::move(answers));
        platform::TScopedUserInterface scoped(ui);
        TStartingUnZip zip(std::move(start));
        zip.SetZipName(archive);
        zip.SetDestDir(dest);
        zip.SetDoAll(true);
        TOutcome outcome;
        outcome.Extracted = zip.UnZip();
        outcome.Tree = SnapshotTree(dest);
        for (const auto& shown : ui.Shown) {
            outcome.Questions.push_back(shown.Text);
        }
        for (const TSkippedEntry& skipped : zip.SkippedEntries()) {
            outcome.Skipped.emplace_back(skipped.Name, skipped.Reason);
        }
        EXPECT_FALSE(HasWorkFile(dest));
        return outcome;
    }

    TTempDir FTemp;
};

TEST_F(ParallelExtract, ThreadsGiveTheSameFilesQuestionsAndSkipsAsOneThread)
{
    const std::string archive = Archive(MixedEntries());
    // The twice-named files are asked about in the reader's order: yes, no, yes, no.
    const std::vector<int> answers = {platform::IDYES, platform::IDNO, platform::IDYES, platform::IDNO};
    const TOutcome one = Run(archive, "1", answers);
    ASSERT_EQ(one.Questions.size(), 4u);
    EXPECT_EQ(one.Extracted, 118);
    for (const char* threads : {"2", "4", "7"}) {
        SCOPED_TRACE(threads);
        const TOutcome many = Run(archive, threads, answers);
        EXPECT_EQ(many.Extracted, one.Extracted);
        EXPECT_EQ(many.Tree, one.Tree);
        EXPECT_EQ(many.Questions, one.Questions);
        EXPECT_EQ(many.Skipped, one.Skipped);
    }
}

// Threads that cannot be had (a process limit) from the first, second ... last worker on: the run
// goes on without workers and gives what one thread gives.
TEST_F(ParallelExtract, ThreadsThatCannotStartLeaveTheRunToTheCallingThread)
{
    const std::string archive = Archive(MixedEntries());
    const std::vector<int> answers = {platform::IDYES, platform::IDNO, platform::IDYES, platform::IDNO};
    const TOutcome one = Run(archive, "1", answers);
    // Four threads are asked for; the pool starts as many as the process has cores, at most four.
    const unsigned workers = std::min(4u, platform::UsableCores());
    if (workers < 2) {
        GTEST_SKIP() << "needs two cores in the process's CPU set for a pool of workers";
    }
    for (unsigned failing = 1; failing <= workers; ++failing) {
        SCOPED_TRACE(failing);
        unsigned calls = 0;
        const TThreadStarter start = [&](std::function<void()> work) {
            if (++calls >= failing) {
                throw std::system_error(EAGAIN, std::generic_category(), "no thread");
            }
            return std::thread(std::move(work));
        };
        const TOutcome refused = Run(archive, "4", answers, start, "-refused" + std::to_string(failing));
        EXPECT_EQ(calls, failing); // one pool was tried, once
        EXPECT_EQ(refused.Extracted, one.Extracted);
        EXPECT_EQ(refused.Tree, one.Tree);
        EXPECT_EQ(refused.Questions, one.Questions);
        EXPECT_EQ(refused.Skipped, one.Skipped);
    }
}

// With every entry checked, the run stops at the damaged entry: nothing after it gets a name,
// and what the run made before is the caller's to take back, which leaves the folder as it was.
TEST_F(ParallelExtract, DamagedEntryStopsTheRunAndEverythingMadeCanBeTakenBack)
{
    // A large entry that a worker decodes, and a small one that the calling thread does.
    for (const int damaged : {87, 90}) {
        const std::string archive = Archive(MixedEntries());
        // The entry's CRC in its central header (offset 16) made wrong.
        PatchBytes(archive, CentralHeader(archive, damaged) + 16, U32Le(0x12345678));
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::to_string(damaged) + " damaged, " + threads + " threads");
            const TThreads use(threads);
            const std::string dest = FTemp.Mkdir("checked" + std::to_string(damaged) + "-" + threads);
            platform::TRecordingUserInterface ui;
            platform::TScopedUserInterface scoped(ui);
            TUnZip zip;
            zip.SetZipName(archive);
            auto folder = std::make_shared<platform::TDirectoryHandle>(dest);
            auto created = std::make_shared<platform::TCreatedFiles>(folder);
            zip.SetDestFolder(folder);
            zip.SetCreatedFiles(created);
            zip.SetCheckEveryEntry(true);
            zip.OnNameTaken = [](int, const std::string& name, int attempt) {
                return attempt > 3 ? std::string() : "2-" + std::to_string(attempt) + "-" + name;
            };
            zip.SetDoAll(true);
            const int extracted = zip.UnZip();
            EXPECT_TRUE(zip.FoundDamage());
            EXPECT_EQ(extracted, damaged);
            EXPECT_TRUE(platform::FileExists(dest + "/f" + std::to_string(damaged - 1) + ".txt"));
            EXPECT_FALSE(platform::FileExists(dest + "/f" + std::to_string(damaged) + ".txt"));
            EXPECT_FALSE(platform::FileExists(dest + "/f" + std::to_string(damaged + 1) + ".txt"));
            EXPECT_EQ(static_cast<int>(created->Count()), extracted);
            EXPECT_FALSE(HasWorkFile(dest));
            created->Discard();
            EXPECT_TRUE(SnapshotTree(dest).empty());
            EXPECT_TRUE(ui.Shown.empty());
        }
    }
}

// A cancel while the workers hold files: the placed files are whole, none is left unnamed.
TEST_F(ParallelExtract, CancelLeavesOnlyWholeFilesAndNoWorkFile)
{
    const std::vector<TTestEntry> entries = MixedEntries();
    const std::string archive = Archive(entries);
    const TThreads use("4");
    const std::string dest = FTemp / "canceled";
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface scoped(ui);
    TUnZip zip;
    zip.SetZipName(archive);
    zip.SetDestDir(dest);
    zip.SetOverwriteMode(TUZOverwriteMode::Always);
    uint64_t seen = 0;
    zip.OnProgress = [&](const std::string&, uint64_t bytes) {
        seen += bytes;
        if (seen > (1u << 20)) {
            zip.CancelTheOperation();
        }
    };
    zip.SetDoAll(true);
    EXPECT_THROW(zip.UnZip(), EUserCanceled);
    EXPECT_FALSE(HasWorkFile(dest));
    const std::map<std::string, std::string> tree = SnapshotTree(dest);
    EXPECT_LT(tree.size(), entries.size());
    // A twice-named file holds either entry's bytes, whole.
    std::map<std::string, std::vector<std::string>> whole;
    for (const TTestEntry& entry : entries) {
        whole[entry.Name.substr(entry.Name.find_last_of('/') + 1)].push_back(entry.Data);
    }
    for (const auto& [name, hash] : tree) {
        const std::vector<std::string>& candidates = whole[name];
        const std::string data = ReadFile(dest + "/" + name);
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), data), candidates.end()) << name;
    }
}

// An archive cut inside an entry's data ends the run with the same exception on every thread
// count, and every file before the cut is there.
TEST_F(ParallelExtract, ArchiveEndingEarlyRaisesAsWithOneThread)
{
    const std::string archive = Archive(MixedEntries());
    // Inside the data of f87.txt, 700 KiB stored.
    const uint64_t cut = FindBytes(archive, "f87.txt") + 100000;
    const std::string whole = ReadFile(archive);
    std::string message;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        // The directory is read from the whole archive, the data from the cut one.
        WriteFile(archive, whole);
        const TThreads use(threads);
        const std::string dest = FTemp / (std::string("cut") + threads);
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface scoped(ui);
        TUnZip zip;
        zip.SetZipName(archive);
        zip.SetDestDir(dest);
        zip.ReadZip();
        struct stat before = {};
        ASSERT_EQ(stat(archive.c_str(), &before), 0);
        TruncateFile(archive, cut);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), times, 0), 0);
        zip.SetDoAll(true);
        std::string what;
        try {
            zip.UnZip();
        } catch (const std::exception& e) {
            what = e.what();
        }
        EXPECT_FALSE(what.empty());
        if (message.empty()) {
            message = what;
        }
        EXPECT_EQ(what, message);
        EXPECT_TRUE(platform::FileExists(dest + "/f86.txt"));
        EXPECT_FALSE(platform::FileExists(dest + "/f87.txt"));
        EXPECT_FALSE(platform::FileExists(dest + "/f88.txt"));
        EXPECT_FALSE(HasWorkFile(dest));
    }
}

} // namespace
