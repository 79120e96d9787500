// PackageContentsTest.cpp -- list, test and decrypt of packages with entries the engine cannot read:
// every entry listed from the directory alone, each one that fails named with why, folders not
// counted as files, comments shown, and nothing unpacked from a package that cannot be read whole.
// The archives are laid out byte by byte (support/RawZip.h) and by zip, and encrypted by openssl.
#include "package/PackageContents.h"
#include "package/PackageOperations.h"

#include "package/PackageTexts.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "support/RawZip.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace texts = package_texts;
namespace fs = std::filesystem;

const std::string Password = "innhold-2026";

TRawEntry Entry(const std::string& name, const std::string& data, int method = 8)
{
    TRawEntry e;
    e.Name = name;
    e.Data = data;
    e.Method = method;
    return e;
}

class PackageContents : public testing::Test
{
protected:
    void SetUp() override { setenv("TMPDIR", FTmp.Path().c_str(), 1); }
    void TearDown() override { unsetenv("TMPDIR"); }

    std::string Package(const TRawArchive& raw)
    {
        const std::string archive = FOut / "a.zip";
        EXPECT_EQ(WriteRawZip(archive, raw), "");
        return PackageOf(archive);
    }
    std::string PackageOf(const std::string& archive)
    {
        const std::string package = FOut / "p.zervalarkot";
        EXPECT_EQ(EncryptAsPackage(archive, Password, package), "");
        return package;
    }
    std::vector<std::string> Unpacked() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(FDest.Path())) {
            names.push_back(item.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> texts;
        for (const auto& shown : FUi.Shown) {
            texts.push_back(shown.Text);
        }
        return texts;
    }

    TTempDir FTmp;
    TTempDir FOut;
    TTempDir FDest;
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

const std::string PpmdMessage = std::string(texts::UnreadableMethodStart) + "PPMd" + texts::UnreadableMethodEnd;

// Two deflated entries, a BZip2 one the engine decodes and a PPMd one it cannot: all four listed,
// the PPMd one marked; test and decrypt name it, and decrypt unpacks nothing.
TEST_F(PackageContents, OneEntryThatCannotBeReadIsNamedAndHidesNothingElse)
{
    TRawArchive raw;
    raw.Entries = {Entry("rapport/a.txt", "first"), Entry("b.txt", "second"), Entry("c.bin", "third", 12),
                   Entry("oppgave/d.dat", "fourth", 98)};
    const std::string package = Package(raw);

    std::vector<TPackageEntry> entries;
    EXPECT_EQ(ListPackage(Password, package, entries), TPackageResult::Done);
    ASSERT_EQ(entries.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> methods = {
        {"rapport/a.txt",   "DEF"},
        {        "b.txt",   "DEF"},
        {        "c.bin", "BZip2"},
        {"oppgave/d.dat",  "PPMd"}
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].Name, methods[i].first);
        EXPECT_EQ(entries[i].MethodName, methods[i].second);
        EXPECT_EQ(entries[i].Unreadable, i == 3 ? "komprimert med PPMd" : "");
    }
    EXPECT_TRUE(FUi.Shown.empty());

    const std::string named = PpmdMessage + "\n\r1 fil kan ikke leses: oppgave/d.dat (komprimert med PPMd).";
    int count = 0;
    EXPECT_EQ(TestPackage(Password, package, count), TPackageResult::Unreadable);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(Shown(), std::vector<std::string>{named});

    FUi.Shown.clear();
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Unreadable);
    EXPECT_EQ(Unpacked(), std::vector<std::string>{});
    EXPECT_EQ(Shown(), std::vector<std::string>{named});
}

struct TFaultCase
{
    const char* Label;
    std::vector<TRawEntry> Entries;
    TPackageResult Result;
    std::string Message; // what test and decrypt both show
};

void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.Label; }

TRawEntry BadCrc(TRawEntry e)
{
    e.BadCrc = true;
    return e;
}

TRawEntry Locked(TRawEntry e)
{
    e.Flags = 1;
    return e;
}

const TFaultCase FaultCases[] = {
    {        "badCrcAndPpmd",
     {Entry("a.txt", "first"), BadCrc(Entry("sub/b.txt", "second")), Entry("d.dat", "x", 98)},
     TPackageResult::Damaged,
     std::string(texts::Damaged) + "\n\r2 filer kan ikke leses: sub/b.txt (skadet), d.dat (komprimert med PPMd)."},
    {     "bzip2DataDamaged",
     {Entry("a.txt", "first"),
     [] {
     TRawEntry e = Entry("c.bz2", std::string(5000, 'z'), 12);
     e.FlipMiddle = true;
     return e;
     }()},
     TPackageResult::Damaged,
     std::string(texts::Damaged) + "\n\r1 fil kan ikke leses: c.bz2 (skadet)."                                   },
    {            "encrypted",
     {Entry("a.txt", "first"), Locked(Entry("hemmelig.txt", "x", 0))},
     TPackageResult::Unreadable,
     std::string(texts::UnreadableEncryption) + "\n\r1 fil kan ikke leses: hemmelig.txt (kryptert)."             },
    {"unknownMethodIsDamage",
     {Entry("a.txt", "first"), Entry("m.bin", "x", 200)},
     TPackageResult::Damaged,
     std::string(texts::Damaged) + "\n\r1 fil kan ikke leses: m.bin (komprimert med metode 200)."                },
};

class Faults : public PackageContents, public testing::WithParamInterface<TFaultCase>
{
};

TEST_P(Faults, TestAndDecryptNameEveryEntryThatCannotBeRead)
{
    const TFaultCase& c = GetParam();
    TRawArchive raw;
    raw.Entries = c.Entries;
    const std::string package = Package(raw);
    int count = 0;
    EXPECT_EQ(TestPackage(Password, package, count), c.Result);
    EXPECT_EQ(Shown(), std::vector<std::string>{c.Message});
    FUi.Shown.clear();
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), c.Result);
    EXPECT_EQ(Shown(), std::vector<std::string>{c.Message});
    EXPECT_EQ(Unpacked(), std::vector<std::string>{}) << "all or nothing";
    // The directory alone adds up: the list has every entry.
    FUi.Shown.clear();
    std::vector<TPackageEntry> entries;
    EXPECT_EQ(ListPackage(Password, package, entries), TPackageResult::Done);
    EXPECT_EQ(entries.size(), c.Entries.size());
    EXPECT_TRUE(FUi.Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// zip -r stores the folders as entries of their own; test counts the files.
TEST_F(PackageContents, TestCountsFilesNotFolders)
{
    FOut.Write("src/en/a.txt", "a");
    FOut.Write("src/to/b.txt", "b");
    FOut.Write("src/tre/c.txt", "c");
    const TCommandResult zipped =
        testing_support::Run({"sh", "-c", "cd \"$0\" && zip -q -r \"$1\" en to tre", FOut / "src", FOut / "z.zip"});
    ASSERT_EQ(zipped.ExitCode, 0) << zipped.Error;
    const std::string package = PackageOf(FOut / "z.zip");
    int count = 0;
    EXPECT_EQ(TestPackage(Password, package, count), TPackageResult::Done);
    EXPECT_EQ(count, 3);
    std::vector<TPackageEntry> entries;
    EXPECT_EQ(ListPackage(Password, package, entries), TPackageResult::Done);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const TPackageEntry& e) { return e.Folder; }), 3);
}

// A folder that only the MS-DOS attribute marks is a folder: counted as none, unpacked as none.
TEST_F(PackageContents, AFolderMarkedOnlyByItsAttributeIsAFolder)
{
    TRawArchive raw;
    TRawEntry folder = Entry("Dokumenter", "", 0);
    folder.Host = 0;
    folder.External = 0x10;
    TRawEntry file = Entry("Dokumenter/a.txt", "a");
    file.Host = 0;
    file.External = 0x20;
    raw.Entries = {folder, file};
    const std::string package = Package(raw);
    int count = 0;
    EXPECT_EQ(TestPackage(Password, package, count), TPackageResult::Done);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    EXPECT_EQ(Unpacked(), std::vector<std::string>{"a.txt"});
}

TEST_F(PackageContents, ListShowsTheCommentsAsText)
{
    TRawArchive raw;
    raw.Comment = "Pr\xC3\xB8ve 3, v\xC3\xA5r 2026";
    TRawEntry a = Entry("a.txt", "a");
    a.Comment = "Oppgave 1\nside 2";
    TRawEntry b = Entry("b.txt", "b");
    b.Host = 0;
    b.Comment = "\x91\x9B\x86"; // CP850
    raw.Entries = {a, b};
    const std::string package = Package(raw);
    std::vector<TPackageEntry> entries;
    std::string comment;
    EXPECT_EQ(ListPackage(Password, package, entries, comment), TPackageResult::Done);
    EXPECT_EQ(comment, raw.Comment);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Comment, "Oppgave 1\nside 2");
    EXPECT_EQ(entries[1].Comment, "\xC3\xA6\xC3\xB8\xC3\xA5");
}

// The list reads the directory and nothing else: a damaged entry is listed, a directory that
// does not add up is damage.
TEST_F(PackageContents, ListJudgesTheDirectoryOnly)
{
    TRawArchive raw;
    raw.Entries = {Entry("a.txt", "a"), BadCrc(Entry("b.txt", "b")), Entry("c.txt", "c")};
    const std::string archive = FOut / "a.zip";
    ASSERT_EQ(WriteRawZip(archive, raw), "");
    std::vector<TPackageEntry> entries;
    EXPECT_EQ(ListPackage(Password, PackageOf(archive), entries), TPackageResult::Done);
    EXPECT_EQ(entries.size(), 3u);
    EXPECT_TRUE(FUi.Shown.empty());

    // The end record counts two entries of the three in the directory.
    std::string bytes = ReadFile(archive);
    const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    bytes[end + 8] = 2;
    bytes[end + 10] = 2;
    WriteFile(archive, bytes);
    EXPECT_EQ(ListPackage(Password, PackageOf(archive), entries), TPackageResult::Damaged);
    EXPECT_EQ(Shown(), std::vector<std::string>{texts::Damaged});
}

// What a self-extractor puts in front of the archive, with the offsets counted from the file's
// start (zip -A) or from the archive's.
TEST_F(PackageContents, AnArchiveBehindAStubUnpacks)
{
    for (const bool fromStub : {true, false}) {
        SCOPED_TRACE(fromStub ? "offsets from the file's start" : "offsets from the archive's");
        TTempDir dest;
        TRawArchive raw;
        raw.Stub = "MZ" + std::string(4094, '\x90');
        raw.OffsetsFromStub = fromStub;
        raw.Entries = {Entry("a.txt", "first"), Entry("b.txt", "second")};
        const std::string package = Package(raw);
        FUi.Shown.clear();
        EXPECT_EQ(Decrypt(Password, package, dest.Path()), TPackageResult::Done)
            << (FUi.Shown.empty() ? "" : FUi.Shown[0].Text);
        EXPECT_EQ(ReadFile(dest / "a.txt"), "first");
        EXPECT_EQ(ReadFile(dest / "b.txt"), "second");
        EXPECT_EQ(Shown(), std::vector<std::string>{texts::Decrypted});
    }
}

} // namespace
