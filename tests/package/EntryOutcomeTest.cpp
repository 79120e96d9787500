// EntryOutcomeTest.cpp -- what becomes of each entry of a package: names longer than the file system
// takes, entries left out and the text that says so, and the permission bits the files get. The
// packages are made with python3's zipfile and openssl, so any name and attribute can be given.
#include "package/PackageOperations.h"

#include "package/PackageTexts.h"
#include "platform/Clock.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Plain ASCII, so its bytes are the same in UTF-8 and Windows-1252 and the shell command below can
// hash it without converting.
const std::string Password = "entry-outcome";

struct TEntrySpec
{
    // Any bytes, also ones that are not valid UTF-8.
    std::string Name;
    std::string Content;
    int System = 3;        // the host: 3 Unix, 0 DOS
    // For a Unix entry the file mode stands in the upper 16 bits; for a DOS entry the attributes
    // stand in the low byte.
    uint32_t External = 0; // external attributes
};

// Each test gets folders of its own: FTmp for temporary files, FOut for the archive and the
// package, FDest for what is extracted.
class EntryOutcome : public testing::Test
{
protected:
    void SetUp() override { setenv("TMPDIR", FTmp.Path().c_str(), 1); }
    void TearDown() override { unsetenv("TMPDIR"); }

    // Writes a python script with one ZipInfo per entry, runs it to make the archive, and encrypts
    // that with openssl. Each call reuses the same two paths, so a package lasts only until the
    // next call.
    std::string Package(const std::vector<TEntrySpec>& entries)
    {
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        for (const TEntrySpec& e : entries) {
            // Name and content travel as hex, so quotes, line breaks and odd bytes cannot upset
            // the script. surrogateescape lets bytes that are not UTF-8 through the decoding.
            script += "i = zipfile.ZipInfo(bytes.fromhex('" + HexOf(e.Name) +
                      "').decode('utf-8', 'surrogateescape'), "
                      "(2024, 1, 2, 3, 4, 6))\n"
                      "i.create_system = " +
                      std::to_string(e.System) + "\ni.external_attr = " + std::to_string(e.External) +
                      "\nz.writestr(i, bytes.fromhex('" + HexOf(e.Content) + "'))\n";
        }
        // Closing writes the central directory, which a zip reader needs to find the entries.
        script += "z.close()\n";
        const std::string archive = FOut / "a.zip";
        // If the script fails, no archive of an earlier case is left to be taken for the new one.
        fs::remove(archive);
        EXPECT_EQ(testing_support::Run({"python3", "-c", script, archive}).ExitCode, 0);
        const std::string package = FOut / "p.zervalarkot";
        // The arguments after the script become $0, $1 and $2, so no value needs quoting inside
        // it. printf %s adds no line break that would change the hash, and cut keeps the 64 hex
        // digits without the file name sha256sum prints.
        EXPECT_EQ(testing_support::Run({"sh", "-c",
                                        "openssl enc -aes-256-cbc -K $(printf %s \"$0\" | sha256sum | cut -c1-64) "
                                        "-iv $(printf 6058204716603859 | xxd -p) -in \"$1\" -out \"$2\"",
                                        Password, archive, package})
                      .ExitCode,
                  0);
        return package;
    }

    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(FDest.Path())) {
            names.push_back(item.path().filename());
        }
        // A directory is listed in no particular order, so the names are sorted to give the same
        // list each time.
        std::sort(names.begin(), names.end());
        return names;
    }

    TTempDir FTmp;
    TTempDir FOut;
    TTempDir FDest;
};

const std::string Stamp = "_2024.01.03_14.05.09";

// std::string can repeat a single byte by itself; this is for characters of more than one byte. A
// count of zero gives an empty string.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

struct TLongNameCase
{
    // Becomes part of the test's name, so it has underscores and no spaces.
    const char* Label;
    std::string EntryName;
    std::string Existing; // a file of that name is in the destination already
    std::string Expected;
};

void PrintTo(const TLongNameCase& c, std::ostream* os) { *os << c.Label; }

// Takes the parameter through WithParamInterface because EntryOutcome is already a testing::Test;
// TestWithParam would bring in a second one.
class LongNames : public EntryOutcome, public testing::WithParamInterface<TLongNameCase>
{
};

// Never dropped: shortened to 255 bytes with the extension, and the stamp of a collision name, kept.
TEST_P(LongNames, AreShortenedNeverDropped)
{
    const TLongNameCase& c = GetParam();
    const std::string package = Package({{c.EntryName, "long"}});
    if (!c.Existing.empty()) {
        FDest.Write(c.Existing, "there before");
    }
    platform::TScopedClock clock(platform::LocalTime(2024, 1, 3, 14, 5, 9));
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
    EXPECT_EQ(ReadFile(FDest / c.Expected), "long");
    EXPECT_LE(c.Expected.size(), 255u);
    ASSERT_EQ(ui.Shown.size(), 1u);
    // A name only shortened is no new name; one stamped because it was taken is.
    EXPECT_EQ(ui.Shown[0].Text, c.Existing.empty() ? std::string(package_texts::Decrypted)
                                                   : std::string(package_texts::Decrypted) + "\n\r1" +
                                                         package_texts::DecryptRenamedOne + c.EntryName + " ble til " +
                                                         c.Expected + ".");
}

// The extension takes 4 of the 255 bytes, which leaves 251 for the rest. A two-byte character fits
// there 125 times, 250 bytes, and the odd byte stays unused rather than splitting a character.
// With a collision the stamp takes 20 more: 231 + 20 + 4 = 255.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LongNames,
    testing::Values(TLongNameCase{"255_bytes", std::string(251, 'n') + ".txt", "", std::string(251, 'n') + ".txt"},
                    TLongNameCase{"256_bytes", std::string(252, 'n') + ".txt", "", std::string(251, 'n') + ".txt"},
                    TLongNameCase{"1000_bytes", std::string(996, 'n') + ".txt", "", std::string(251, 'n') + ".txt"},
                    TLongNameCase{"cut_between_characters", Repeat("\xC3\xB8", 130) + ".txt", "",
                                  Repeat("\xC3\xB8", 125) + ".txt"},
                    TLongNameCase{"collision_past_255", std::string(240, 'c') + ".txt", std::string(240, 'c') + ".txt",
                                  std::string(231, 'c') + Stamp + ".txt"}),
    [](const testing::TestParamInfo<TLongNameCase>& info) { return info.param.Label; });

// Every entry that is not written is counted and named, with its reason; entries of one name all
// arrive, each under a name of its own, and nothing is asked about them.
TEST_F(EntryOutcome, LeftOutEntriesAreCountedAndNamed)
{
    struct TCase
    {
        const char* Label;
        std::vector<TEntrySpec> Entries;
        TPackageResult Result;
        std::string Tail;
    };
    const TCase cases[] = {
        {"same_name_four_times",
         {{"a/x.txt", "1"}, {"b/x.txt", "2"}, {"c/x.txt", "3"}, {"d/x.txt", "4"}},
         TPackageResult::Done,
         "3 filer fikk nytt navn fordi navnene allerede var i bruk i mappen: x.txt ble til x_2024.01.03_14.05.09.txt, "
         "x.txt ble til x_2024.01.03_14.05.09_2.txt, x.txt ble til x_2024.01.03_14.05.09_3.txt."},
        {"unsafe_names",
         {{"ok.txt", "1"}, {".", "2"}, {"a/..", "3"}},
         TPackageResult::Incomplete,
         "2 filer ble ikke pakket ut: . (navnet kan ikke brukes), .. (navnet kan ikke brukes)."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        for (const std::string& name : Names()) {
            fs::remove(FDest / name);
        }
        const std::string package = Package(c.Entries);
        platform::TScopedClock clock(platform::LocalTime(2024, 1, 3, 14, 5, 9));
        platform::TRecordingUserInterface ui({platform::IDNO, platform::IDNO});
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Decrypt(Password, package, FDest.Path()), c.Result);
        ASSERT_FALSE(ui.Shown.empty());
        EXPECT_EQ(ui.Shown.back().Text,
                  std::string(package_texts::Decrypted) + (c.Tail.empty() ? "" : "\n\r" + c.Tail));
        EXPECT_EQ(ui.Shown.size(), 1u) << "nothing is asked";
    }
}

// The stored permission bits less the umask, without setuid, setgid and sticky; a DOS entry gets
// 0666 less the umask, without write permission when it is read-only. An entry marked 0666 or
// 0777 never comes out writable for others against the user's umask.
TEST_F(EntryOutcome, FilesGetTheModeOfTheirEntryLessTheUmask)
{
    const std::string package = Package({
        {"private.txt", "a", 3, 0100600u << 16},
        {"tool.sh", "b", 3, 0100755u << 16},
        {"setuid.sh", "c", 3, 0104755u << 16},
        {"all.txt", "d", 3, 0106777u << 16},
        {"shared.txt", "e", 3, 0100666u << 16},
        {"group.txt", "f", 3, 0100664u << 16},
        {"dos.txt", "g", 0, 0x20},
        {"dos-readonly.txt", "h", 0, 0x21},
    });
    struct TModes
    {
        mode_t Umask;
        std::vector<std::pair<std::string, unsigned>> Expected;
    };
    const TModes cases[] = {
        {022,
         {{"private.txt", 0600},
          {"tool.sh", 0755},
          {"setuid.sh", 0755},
          {"all.txt", 0755},
          {"shared.txt", 0644},
          {"group.txt", 0644},
          {"dos.txt", 0644},
          {"dos-readonly.txt", 0444}}},
        {077,
         {{"private.txt", 0600},
          {"tool.sh", 0700},
          {"setuid.sh", 0700},
          {"all.txt", 0700},
          {"shared.txt", 0600},
          {"group.txt", 0600},
          {"dos.txt", 0600},
          {"dos-readonly.txt", 0400}}},
        {002,
         {{"private.txt", 0600},
          {"tool.sh", 0755},
          {"setuid.sh", 0755},
          {"all.txt", 0775},
          {"shared.txt", 0664},
          {"group.txt", 0664},
          {"dos.txt", 0664},
          {"dos-readonly.txt", 0444}}},
    };
    for (const TModes& c : cases) {
        SCOPED_TRACE("umask " + std::to_string(c.Umask));
        for (const auto& [name, mode] : c.Expected) {
            fs::remove(FDest / name);
        }
        const mode_t mask = umask(c.Umask);
        platform::TRecordingUserInterface ui;
        platform::TScopedUserInterface use(ui);
        EXPECT_EQ(Decrypt(Password, package, FDest.Path()), TPackageResult::Done);
        umask(mask);
        for (const auto& [name, mode] : c.Expected) {
            struct stat st;
            ASSERT_EQ(stat((FDest / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, mode) << name << std::oct << " is 0" << (st.st_mode & 07777);
        }
    }
}

} // namespace
