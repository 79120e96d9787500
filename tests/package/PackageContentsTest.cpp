// PackageContentsTest.cpp -- list, test and decrypt of packages with entries the engine cannot read:
// every entry listed from the directory alone, each one that fails named with why, folders not
// counted as files, comments shown, and nothing unpacked from a package that cannot be read whole.
// The archives are laid out byte by byte (support/RawZip.h) and by zip, and encrypted by openssl.
#include "package/PackageContents.h"
#include "package/PackageOperations.h"

#include "package/PackageTexts.h"
#include "platform/FileTimes.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "support/RawZip.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <chrono>
#include <ctime>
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
        {"rapport/a.txt", "DEF"}, {"b.txt", "DEF"}, {"c.bin", "BZip2"}, {"oppgave/d.dat", "PPMd"}};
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
    {"badCrcAndPpmd",
     {Entry("a.txt", "first"), BadCrc(Entry("sub/b.txt", "second")), Entry("d.dat", "x", 98)},
     TPackageResult::Damaged,
     std::string(texts::Damaged) + "\n\r2 filer kan ikke leses: sub/b.txt (skadet), d.dat (komprimert med PPMd)."},
    {"bzip2DataDamaged",
     {Entry("a.txt", "first"),
      [] {
          TRawEntry e = Entry("c.bz2", std::string(5000, 'z'), 12);
          e.FlipMiddle = true;
          return e;
      }()},
     TPackageResult::Damaged,
     std::string(texts::Damaged) + "\n\r1 fil kan ikke leses: c.bz2 (skadet)."},
    {"encrypted",
     {Entry("a.txt", "first"), Locked(Entry("hemmelig.txt", "x", 0))},
     TPackageResult::Unreadable,
     std::string(texts::UnreadableEncryption) + "\n\r1 fil kan ikke leses: hemmelig.txt (kryptert)."},
    {"unknownMethodIsDamage",
     {Entry("a.txt", "first"), Entry("m.bin", "x", 200)},
     TPackageResult::Damaged,
     std::string(texts::Damaged) + "\n\r1 fil kan ikke leses: m.bin (komprimert med metode 200)."},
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

// The archive inside a package, decrypted by openssl, as Python's zipfile reads it: name, date, time.
std::vector<std::string> PeerDirectory(const std::string& package, const std::string& archive)
{
    const TCommandResult opened =
        Run({"sh", "-c",
             "openssl enc -d -aes-256-cbc -K $(printf %s \"$0\" | sha256sum | cut -c1-64) "
             "-iv $(printf 6058204716603859 | od -An -tx1 | tr -d ' \\n') -in \"$1\" -out \"$2\"",
             Password, package, archive});
    EXPECT_EQ(opened.ExitCode, 0) << opened.Error;
    const TCommandResult listed = Run({"python3", "-c",
                                       "import sys, zipfile\n"
                                       "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                       "    print(i.filename, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time)\n",
                                       archive});
    EXPECT_EQ(listed.ExitCode, 0) << listed.Error;
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = listed.Output.find('\n', from)) != std::string::npos; from = end + 1) {
        lines.push_back(listed.Output.substr(from, end - from));
    }
    return lines;
}

// Info-ZIP's rule: a date before 1980 is stored as its first second, one after 2107 as its last;
// every year between stays, and the list shows it.
TEST_F(PackageContents, DatesOutsideTheDosYearsAreStoredAsTheNearestOne)
{
    const std::vector<std::pair<int, std::string>> years = {
        {1975, "1980-01-01 00:00:00"},
        {2105, "2105-06-02 14:00:00"},
        {2200, "2107-12-31 23:59:58"},
    };
    std::vector<std::string> files;
    std::vector<std::string> expected;
    for (const auto& [year, stored] : years) {
        const std::string path = FOut.Write("src/y" + std::to_string(year) + ".txt", "year");
        struct tm local = {};
        local.tm_year = year - 1900;
        local.tm_mon = 5;
        local.tm_mday = 2;
        local.tm_hour = 14;
        local.tm_isdst = -1;
        ASSERT_TRUE(platform::FileSetUnixTime(path, mktime(&local)));
        files.push_back(path);
        expected.push_back("y" + std::to_string(year) + ".txt " + stored);
    }
    const std::string package = FOut / "datoer.zervalarkot";
    ASSERT_EQ(Encrypt(Password, files, package), TPackageResult::Done);
    EXPECT_EQ(PeerDirectory(package, FOut / "peer.zip"), expected);

    std::vector<TPackageEntry> entries;
    ASSERT_EQ(ListPackage(Password, package, entries), TPackageResult::Done);
    ASSERT_EQ(entries.size(), 3u);
    const time_t listed = std::chrono::system_clock::to_time_t(entries[1].Time);
    struct tm local = {};
    localtime_r(&listed, &local);
    EXPECT_EQ(local.tm_year + 1900, 2105);
}

// A "\\" in a Linux file name would be a folder in every Windows program: the file is refused,
// in one sentence, and no package is made.
TEST_F(PackageContents, EncryptRefusesABackslashInAName)
{
    const std::string odd = FOut.Write("src/a\\x.txt", "x");
    const std::string plain = FOut.Write("src/b.txt", "b");
    const std::string package = FOut / "p.zervalarkot";
    EXPECT_EQ(Encrypt(Password, std::vector<std::string>{plain, odd}, package), TPackageResult::Failed);
    EXPECT_EQ(Shown(),
              std::vector<std::string>{std::string(texts::EncryptFailed) + texts::BackslashInName + "a\\x.txt"});
    EXPECT_FALSE(platform::FileExists(package));
}

// A Unix-made archive's "\\" is a character of the name, as unzip and 7zz keep it; the file
// arrives under its whole name.
TEST_F(PackageContents, AUnixNameKeepsItsBackslash)
{
    TRawArchive raw;
    raw.Entries = {Entry("rapport\\del1.txt", "one"), Entry("rapport\\del2.txt", "two")};
    const std::string package = Package(raw);
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    EXPECT_EQ(Unpacked(), (std::vector<std::string>{"rapport\\del1.txt", "rapport\\del2.txt"}));
    EXPECT_EQ(ReadFile(FDest / "rapport\\del2.txt"), "two");
}

// Legacy names (no UTF-8 flag, a DOS host) that the old reading turned into the same run of
// U+FFFD arrive under names of their own, each byte its CP850 character; a Shift-JIS character
// whose second byte is 0x5C before ".txt" does not leave a hidden ".txt".
TEST_F(PackageContents, LegacyNamesKeepEveryByte)
{
    TRawArchive raw;
    for (const char* name : {"\xD0\x90\xD0\xB1.txt", "\xD0\x91\xD0\xB1.txt", "\x95\x5C.txt"}) {
        TRawEntry e = Entry(name, name);
        e.Host = 0;
        e.External = 0x20;
        raw.Entries.push_back(e);
    }
    const std::string package = Package(raw);
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    const std::vector<std::string> names = Unpacked();
    EXPECT_EQ(names, (std::vector<std::string>{"\xC3\xB0\xC3\x89\xC3\xB0\xE2\x96\x92.txt",
                                               "\xC3\xB0\xC3\xA6\xC3\xB0\xE2\x96\x92.txt", "\xC3\xB2\\.txt"}));
}

} // namespace
