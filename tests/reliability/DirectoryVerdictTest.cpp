// DirectoryVerdictTest.cpp -- archives whose end record does not describe their central directory,
// or whose local headers are not where the directory says: the reader's test, a decryption and
// `larkot-cli test` give the verdict `unzip -t` gives, so no entry is lost without a word.
#include "reliability/CliBench.h"
#include "reliability/HostileZip.h"
#include "reliability/ReliabilityHarness.h"

#include <gtest/gtest.h>

using namespace reliability;
using namespace testing_support;

namespace {

constexpr const char* DamagedText =
    "Filen er skadet, prøv og last ned filen på nytt\nOm problemet vedvarer, så kontakt Zerva.\n";

THostileZip ThreeEntries()
{
    THostileZip zip;
    zip.Entries = {Entry("a.txt", std::string(300, 'a'), true), Entry("b.txt", "bbbb\n"),
                   Entry("c.txt", std::string(500, 'c'), true)};
    return zip;
}

// The bytes of the three entries' archive, with the central directory's size and start.
struct TLayout
{
    std::string Bytes;
    uint32_t CentralOffset = 0;
    uint32_t CentralSize = 0;
};

TLayout Layout(const THostileZip& zip)
{
    TLayout layout;
    layout.Bytes = zip.Build();
    layout.CentralOffset = static_cast<uint32_t>(layout.Bytes.find("PK\x01\x02"));
    layout.CentralSize = static_cast<uint32_t>(layout.Bytes.rfind("PK\x05\x06") - layout.CentralOffset);
    return layout;
}

struct TDirectoryCase
{
    const char* Name;
    std::string (*Make)();
    bool UnzipPasses;    // unzip -t exits with 0, or 1 (a warning, "No errors detected")
    bool SevenZipPasses; // 7zz t exits with 0
    bool Sound;          // CheckArchive and a package made of it
};

void PrintTo(const TDirectoryCase& c, std::ostream* os) { *os << c.Name; }

const TDirectoryCase DirectoryCases[] = {
    {"sound", [] { return ThreeEntries().Build(); }, true, true, true},
    {"count_too_low",
     [] {
         THostileZip zip = ThreeEntries();
         zip.EndCount = 2;
         return zip.Build();
     },
     false, false, false},
    {"count_too_high",
     [] {
         THostileZip zip = ThreeEntries();
         zip.EndCount = 4;
         return zip.Build();
     },
     false, false, false},
    {"size_too_small",
     [] {
         THostileZip zip = ThreeEntries();
         zip.EndSize = Layout(zip).CentralSize - 10;
         return zip.Build();
     },
     false, false, false},
    {"size_too_large",
     [] {
         THostileZip zip = ThreeEntries();
         zip.EndSize = Layout(zip).CentralSize + 10;
         return zip.Build();
     },
     false, false, false},
    {"offset_too_low",
     [] {
         THostileZip zip = ThreeEntries();
         zip.EndOffset = Layout(zip).CentralOffset - 10;
         return zip.Build();
     },
     false, false, false},
    {"offset_too_high",
     [] {
         THostileZip zip = ThreeEntries();
         zip.EndOffset = Layout(zip).CentralOffset + 10;
         return zip.Build();
     },
     false, false, false},
    {"local_header_missing",
     [] {
         std::string bytes = ThreeEntries().Build();
         bytes.replace(bytes.find("PK\x03\x04", 4), 2, "XX");
         return bytes;
     },
     false, false, false},
    {"bytes_before_the_end_record",
     [] {
         // the end record's size and offset still name the directory, which no longer reaches it
         std::string bytes = ThreeEntries().Build();
         bytes.insert(bytes.rfind("PK\x05\x06"), 16, 'J');
         return bytes;
     },
     false, false, false},
    {"local_header_offset_wrong",
     [] {
         // c.txt's central header points 7 bytes into its local header
         THostileZip zip = ThreeEntries();
         zip.Entries[2].COffset = static_cast<uint32_t>(zip.Build().find("c.txt") - 30 + 7);
         return zip.Build();
     },
     false, false, false},
    // A program in front of the archive moves the directory and the local headers alike: unzip
    // warns and tests the entries; the reader moves every offset by the program's length as well.
    {"data_in_front", [] { return std::string(1000, 'M') + ThreeEntries().Build(); }, true, false, true},
};

class DirectoryVerdict : public testing::TestWithParam<TDirectoryCase>
{
};

TEST_P(DirectoryVerdict, ReaderDecryptAndCliAgreeWithUnzip)
{
    const TDirectoryCase& c = GetParam();
    if (!HaveProgram("unzip")) {
        GTEST_SKIP() << "unzip is missing";
    }
    const std::string bytes = c.Make();
    TTempDir dir;
    const std::string archive = dir.Write("a.zip", bytes);
    const TCommandResult unzip = testing_support::Run({"unzip", "-tq", archive});
    EXPECT_EQ(unzip.ExitCode <= 1, c.UnzipPasses) << "unzip -t: " << unzip.ExitCode << "\n" << unzip.Output;

    if (HaveProgram("7zz")) {
        const TCommandResult seven = testing_support::Run({"7zz", "t", archive});
        EXPECT_EQ(seven.ExitCode == 0, c.SevenZipPasses) << "7zz t: " << seven.ExitCode << "\n" << seven.Output;
    }

    const std::string verdict = ReaderVerdict(bytes);
    if (c.UnzipPasses && !c.Sound) {
        EXPECT_EQ(verdict, "rebuilt");
    } else {
        EXPECT_EQ(verdict, c.Sound ? "pass" : "fail");
    }

    const TDecryptRun run = DecryptInSandbox(MakePackage(bytes));
    EXPECT_EQ(run.Result, c.Sound ? TPackageResult::Done : TPackageResult::Damaged);
    if (!c.Sound) {
        EXPECT_TRUE(run.Files.empty()) << "nothing extracted";
    }

    TCliBench bench;
    const std::string package = bench.FDir.Write("p.zervalarkot", MakePackage(bytes, CliPassword));
    const TCommandResult tested = bench.RunWith({}, {"test", package});
    if (c.Sound) {
        EXPECT_EQ(tested.ExitCode, 0) << tested.Error;
        EXPECT_EQ(tested.Output, "Ingen feil i " + package + " (3 filer)\n");
    } else {
        EXPECT_EQ(tested.ExitCode, 1);
        EXPECT_EQ(tested.Error, DamagedText);
        EXPECT_EQ(tested.Output, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, DirectoryVerdict, testing::ValuesIn(DirectoryCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// 70,000 entries announced as 4,464 (the count wrapped at 16 bits, no zip64 record). unzip and 7zz
// read on past the count and list them all; the reader reads what the end record counts, so it
// must not pass the archive with 65,536 entries missing.
TEST(DirectoryVerdictWrapped, WrappedEntryCountFailsTheTest)
{
    THostileZip zip;
    for (int i = 0; i < 70000; ++i) {
        zip.Entries.push_back(Entry(std::to_string(i), ""));
    }
    zip.EndCount = static_cast<uint16_t>(70000 & 0xFFFF);
    const std::string bytes = zip.Build();
    EXPECT_EQ(ReaderVerdict(bytes), "fail");
    EXPECT_EQ(DecryptInSandbox(MakePackage(bytes)).Result, TPackageResult::Damaged);
}

} // namespace
