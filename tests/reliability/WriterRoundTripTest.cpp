// WriterRoundTripTest.cpp -- file sets packed by the real writer and cipher and unpacked again (the
// inner archive also tested by the peer archivers), and sources that shrink, grow or vanish while
// they are packed: every package must hold a sound archive of exactly the bytes that were read.
// The set of more than 65,535 files is a long test:
//   LARKOT_LONG_TESTS=1 build/tests/test_reliability --gtest_filter='*more_than_65535*'
#include "reliability/CliBench.h"
#include "reliability/ReliabilityHarness.h"

#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "zip/writer/WriterTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
using namespace reliability;
namespace fs = std::filesystem;

namespace {

// The inner archive of a package, decrypted as the program does.
std::string InnerArchive(const std::string& package, const std::string& archive)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ADD_FAILURE() << "no crypto component";
        return "";
    }
    SetUpPackageCipher(*crypt, Password);
    EXPECT_TRUE(crypt->DecryptFile(package, archive)) << crypt->LastErrorText();
    return archive;
}

// The peers that refuse the archive (each tests every entry's data and CRC).
std::vector<std::string> PeersRejecting(const std::string& archive)
{
    std::vector<std::vector<std::string>> peers;
    peers.push_back({"unzip", "-tq", archive});
    peers.push_back({"7zz", "t", archive});
    peers.push_back({"python3", "-m", "zipfile", "-t", archive});
    if (HaveProgram("bsdtar")) {
        peers.push_back({"bsdtar", "-tf", archive});
    }
    std::vector<std::string> rejecting;
    for (const auto& peer : peers) {
        const TCommandResult r = Run(peer);
        if (r.ExitCode != 0) {
            rejecting.push_back(peer[0] + ": " + r.Output + r.Error);
        }
    }
    return rejecting;
}

// The number of entries Python's zipfile finds in the central directory.
int PythonEntryCount(const std::string& archive)
{
    const TCommandResult r =
        Run({"python3", "-c", "import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))", archive});
    return r.ExitCode == 0 ? std::stoi(r.Output) : -1;
}

// Files in the private temporary folder that are more than empty name reservations.
int PlaintextIn(const std::string& tmp)
{
    int left = 0;
    std::error_code ec;
    for (const auto& item : fs::recursive_directory_iterator(tmp, ec)) {
        left += item.is_regular_file() && fs::file_size(item) > 0;
    }
    return left;
}

struct TPacked
{
    TPackageResult Result = TPackageResult::Failed;
    std::vector<platform::TRecordingUserInterface::TShown> Shown;
    std::string Package;
    int PlaintextLeft = 0;
};

// Encrypt, in a folder of its own, with ui recording what it shows.
TPacked Pack(const TTempDir& dir, const std::vector<std::string>& sources, platform::TRecordingUserInterface& ui)
{
    TPacked packed;
    packed.Package = dir / "out.zervalarkot";
    const std::string tmp = dir.Mkdir("tmp");
    std::string list;
    for (const std::string& source : sources) {
        list += (list.empty() ? "" : ";") + source;
    }
    {
        TScopedTmpDir useTmp(tmp);
        platform::TScopedUserInterface use(ui);
        packed.Result = Encrypt(Password, list, packed.Package);
    }
    packed.Shown = ui.Shown;
    packed.PlaintextLeft = PlaintextIn(tmp);
    return packed;
}

struct TWriterFigures
{
    int Sets = 0;
    int Files = 0;
    int Mismatches = 0;
    int PeerRejections = 0;
    int Changes = 0;
    int Unsound = 0; // packages with an entry that differs from its CRC or size, or from what was read
    ~TWriterFigures()
    {
        if (Sets + Changes > 0) {
            std::printf("\nwriter round trip: %d sets, %d files, mismatches %d, archives rejected by a peer %d; "
                        "sources changed while packed: %d, unsound packages %d\n",
                        Sets, Files, Mismatches, PeerRejections, Changes, Unsound);
        }
    }
};
TWriterFigures WriterFigures;

// ---- I17: round trip ----

struct TSourceFile
{
    std::string Name;
    size_t Size;
    bool Text; // compressible, so it is deflated rather than kept in stored blocks
};

struct TRoundTripCase
{
    std::string Name;
    std::vector<TSourceFile> Files;
    bool Unpack = true; // off: only the peers read the archive back
    bool Long = false;  // runs only with LARKOT_LONG_TESTS=1
};

std::ostream& operator<<(std::ostream& out, const TRoundTripCase& c) { return out << c.Name; }

std::vector<TRoundTripCase> RoundTripCases()
{
    std::vector<TRoundTripCase> cases = {
        {"empty_file", {{"empty.txt", 0, true}}},
        {"one_byte", {{"one.bin", 1, false}}},
        {"sizes_at_64K", {{"a.bin", 65535, false}, {"b.bin", 65536, false}, {"c.bin", 65537, false}}},
        {"text_at_64K", {{"a.txt", 65535, true}, {"b.txt", 65536, true}, {"c.txt", 65537, true}}},
        {"one_MiB_each_kind", {{"random.bin", 1 << 20, false}, {"text.txt", 1 << 20, true}}},
        {"long_name", {{std::string(240, 'n') + ".txt", 100, true}}},
        {"non_ASCII_names",
         {{"S\xC3\xB8knad \xC3\xA6\xC3\xB8\xC3\xA5.docx", 3000, true},
          {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", 10, true},
          {"emoji \xF0\x9F\x98\x80.bin", 77, false}}},
    };
    // Decryption selects and extracts the entries one by one, each time walking the whole
    // directory, so unpacking more than 65,535 files takes many minutes; the peers read that set,
    // in the long run (about 20 s).
    TRoundTripCase some{"1000_files", {}};
    TRoundTripCase many{"more_than_65535_files", {}, false, true};
    for (int i = 0; i < 65537; ++i) {
        const TSourceFile file{"f" + std::to_string(i), static_cast<size_t>(i % 7), true};
        if (i < 1000) {
            some.Files.push_back(file);
        }
        many.Files.push_back(file);
    }
    cases.push_back(std::move(some));
    cases.push_back(std::move(many));
    return cases;
}

std::string Content(const TSourceFile& file, uint64_t seed)
{
    if (!file.Text) {
        return RandomBytes(file.Size, seed);
    }
    std::string text;
    while (text.size() < file.Size) {
        text += "Elev " + std::to_string(text.size() % 977) + " leverte innlevering " + file.Name + ".\n";
    }
    return text.substr(0, file.Size);
}

class WriterRoundTrip : public testing::TestWithParam<TRoundTripCase>
{
};

TEST_P(WriterRoundTrip, UnpacksToTheSameBytesAndPeersAcceptTheArchive)
{
    const TRoundTripCase& c = GetParam();
    const char* longTests = std::getenv("LARKOT_LONG_TESTS");
    if (c.Long && (!longTests || std::string(longTests) != "1")) {
        GTEST_SKIP() << "long test; set LARKOT_LONG_TESTS=1 to run it";
    }
    TTempDir dir;
    std::map<std::string, std::string> expected;
    std::vector<std::string> sources;
    uint64_t seed = 1;
    for (const TSourceFile& file : c.Files) {
        expected[file.Name] = Content(file, ++seed);
        sources.push_back(dir.Write("src/" + file.Name, expected[file.Name]));
    }
    platform::TRecordingUserInterface ui;
    const TPacked packed = Pack(dir, sources, ui);
    ASSERT_EQ(packed.Result, TPackageResult::Done);
    ASSERT_FALSE(packed.Shown.empty());
    EXPECT_EQ(packed.Shown.back().Text, package_texts::Encrypted + packed.Package);
    EXPECT_EQ(packed.PlaintextLeft, 0);

    const std::vector<std::string> rejecting = PeersRejecting(InnerArchive(packed.Package, dir / "inner.zip"));
    EXPECT_TRUE(rejecting.empty()) << rejecting.front();

    const int entries = PythonEntryCount(dir / "inner.zip");
    EXPECT_EQ(entries, static_cast<int>(expected.size()));
    ++WriterFigures.Sets;
    WriterFigures.Files += static_cast<int>(expected.size());
    WriterFigures.PeerRejections += static_cast<int>(rejecting.size());
    if (!c.Unpack) {
        WriterFigures.Mismatches += entries != static_cast<int>(expected.size());
        return;
    }
    const TDecryptRun run = DecryptInSandbox(ReadFile(packed.Package));
    EXPECT_EQ(run.Result, TPackageResult::Done) << run.Raised;
    EXPECT_EQ(run.Audit.CreatedOutside.size() + run.Audit.Changed.size() + run.Audit.LeftInTmp.size(), 0u)
        << run.Audit.Describe();
    int mismatches = 0;
    for (const auto& [name, content] : expected) {
        const auto found = run.Files.find(name);
        mismatches += found == run.Files.end() || found->second != content;
    }
    mismatches += static_cast<int>(run.Files.size() > expected.size() ? run.Files.size() - expected.size() : 0);
    EXPECT_EQ(mismatches, 0) << run.Files.size() << " files came back of " << expected.size();
    WriterFigures.Mismatches += mismatches;
}

INSTANTIATE_TEST_SUITE_P(Sets, WriterRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const testing::TestParamInfo<TRoundTripCase>& info) { return info.param.Name; });

// ---- I18: sources that change while they are packed ----

constexpr size_t ChangingSize = 4 << 20;

enum class TChange {
    ShrinkToOneMiB,
    ShrinkToZero,
    GrowByOneMiB,
    Vanish, // unlinked: the open descriptor still reads the whole file
    Overwritten,
};

struct TSourceChangeCase
{
    const char* Name;
    TChange Change;
    bool Warned; // the writer sees the size change: the run fails
};

std::ostream& operator<<(std::ostream& out, const TSourceChangeCase& c) { return out << c.Name; }

// Nothing says when a growing file ends; the writer reads on to its end, as Info-ZIP zip does, so
// a growing file gets no warning.
// clang-format off
const TSourceChangeCase SourceChangeCases[] = {
    {"shrinks_to_1MiB", TChange::ShrinkToOneMiB, true},
    {"shrinks_to_0", TChange::ShrinkToZero, true},
    {"grows_by_1MiB", TChange::GrowByOneMiB, false},
    {"vanishes", TChange::Vanish, false},
    {"overwritten_in_place", TChange::Overwritten, false},
};
// clang-format on

class SourceChange : public testing::TestWithParam<TSourceChangeCase>
{
};

// A file that shrinks fails the run with its name; one that grows, vanishes or is overwritten in
// place gives a sound entry of the bytes read.
TEST_P(SourceChange, PackageHoldsASoundEntryOfTheBytesReadOrTheRunFails)
{
    const TSourceChangeCase& c = GetParam();
    TTempDir dir;
    const std::string original = RandomBytes(ChangingSize, 5);
    const std::string source = dir.Write("src/changing.bin", original);
    const std::string other = dir.Write("src/steady.txt", "unchanged");
    const std::string appended = RandomBytes(1 << 20, 6);
    const std::string overwrite = RandomBytes(ChangingSize, 7);
    writer_test::TPumpHook ui;
    ui.OnFirstPump = [&] {
        switch (c.Change) {
        case TChange::ShrinkToOneMiB:
            ASSERT_EQ(truncate(source.c_str(), 1 << 20), 0);
            break;
        case TChange::ShrinkToZero:
            ASSERT_EQ(truncate(source.c_str(), 0), 0);
            break;
        case TChange::GrowByOneMiB:
            WriteFile(source, original + appended);
            break;
        case TChange::Vanish:
            ASSERT_EQ(unlink(source.c_str()), 0);
            break;
        case TChange::Overwritten:
            WriteFile(source, overwrite);
            break;
        }
    };
    const TPacked packed = Pack(dir, {source, other}, ui);
    ++WriterFigures.Changes;
    EXPECT_TRUE(ui.Pumps > 0 && !ui.OnFirstPump) << "the change never happened";
    EXPECT_EQ(packed.PlaintextLeft, 0);
    if (c.Warned) {
        // Neither version of the file would be in the package: the run fails and names it, once.
        EXPECT_EQ(packed.Result, TPackageResult::Failed);
        ASSERT_EQ(packed.Shown.size(), 1u);
        EXPECT_EQ(packed.Shown[0].Text,
                  "Kryptering feilet: 1 fil kunne ikke pakkes: " + source + " (endret seg mens den ble pakket).");
        EXPECT_FALSE(platform::PathExists(packed.Package));
        return;
    }
    ASSERT_EQ(packed.Result, TPackageResult::Done);
    for (const auto& shown : packed.Shown) {
        EXPECT_NE(shown.Text, "File size changed while it was being read");
    }

    const std::vector<std::string> rejecting = PeersRejecting(InnerArchive(packed.Package, dir / "inner.zip"));
    EXPECT_TRUE(rejecting.empty()) << rejecting.front();
    const TDecryptRun run = DecryptInSandbox(ReadFile(packed.Package));
    ASSERT_EQ(run.Result, TPackageResult::Done) << run.Raised;
    ASSERT_EQ(run.Files.count("changing.bin"), 1u);
    EXPECT_EQ(run.Files.at("steady.txt"), "unchanged");
    const std::string& entry = run.Files.at("changing.bin");
    // What a reader could have seen: the file as it is when the read reaches each byte.
    bool readable = false;
    switch (c.Change) {
    case TChange::ShrinkToOneMiB:
        readable = entry == original.substr(0, 1 << 20);
        break;
    case TChange::ShrinkToZero:
        readable = original.starts_with(entry) && entry.size() < original.size();
        break;
    case TChange::GrowByOneMiB:
        readable = entry == original + appended;
        break;
    case TChange::Vanish:
        readable = entry == original;
        break;
    case TChange::Overwritten:
        readable = entry.size() == ChangingSize && overwrite.ends_with(entry.substr(entry.size() - (1 << 20)));
        break;
    }
    EXPECT_TRUE(readable) << entry.size() << " bytes in the entry";
    WriterFigures.Unsound += !readable || !rejecting.empty();
}

INSTANTIATE_TEST_SUITE_P(Changes, SourceChange, testing::ValuesIn(SourceChangeCases),
                         [](const testing::TestParamInfo<TSourceChangeCase>& info) { return info.param.Name; });

// A FIFO among the sources must not hold the program forever: opening it for reading blocks until
// a writer comes, so it is refused at once, before the login, and no package is made.
TEST(SourceChangeFifo, FifoAmongTheSourcesIsRefusedAtOnce)
{
    if (!HaveProgram("timeout")) {
        GTEST_SKIP() << "needs timeout";
    }
    TCliBench bench;
    const std::string fifo = bench.FDir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string package = bench.FDir / "out.zervalarkot";
    const TCommandResult r =
        bench.RunWith({"timeout", "-s", "KILL", "10"}, {"encrypt", bench.Source, fifo, "-o", package});
    EXPECT_NE(r.ExitCode, 137) << "killed after 10 s";
    EXPECT_EQ(r.ExitCode, 1) << r.Error;
    EXPECT_NE(r.Error.find("er ikke en vanlig fil"), std::string::npos) << r.Error;
    EXPECT_FALSE(platform::PathExists(package));
    EXPECT_EQ(bench.PlaintextLeft(), 0);
}

} // namespace
