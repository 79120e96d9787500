// EntryNamesTest.cpp -- how the reader names entries from other writers: the UTF-8 flag, the host in
// "version made by", the Info-ZIP Unicode Path block (0x7075) and its CRC, with archives made by Python,
// by zip on this machine and the name fixtures.
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/TUnZip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace testing_support;

namespace {

// One entry whose header name is exactly `raw`, with bit 11 when utf8Flag, the host byte, and
// optionally a Unicode Path block (its version, and a CRC that matches the raw name or not).
constexpr const char* MakeScript = R"(
import io, sys, zipfile, zlib
path, rawhex, flag, host, upath, upver, crcok = sys.argv[1:8]
raw = bytes.fromhex(rawhex)
placeholder = 'N' * len(raw)
zi = zipfile.ZipInfo(placeholder, (2024, 1, 3, 14, 5, 8))
zi.create_system = int(host)
zi.flag_bits = 0x800 if flag == '1' else 0
if upath:
    crc = zlib.crc32(raw) ^ (0 if crcok == '1' else 0x5A5A)
    data = bytes([int(upver)]) + crc.to_bytes(4, 'little') + upath.encode()
    zi.extra = (0x7075).to_bytes(2, 'little') + len(data).to_bytes(2, 'little') + data
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w') as z:
    z.writestr(zi, b'innhold\n')
open(path, 'wb').write(buf.getvalue().replace(placeholder.encode(), raw))
)";

struct TNameCase
{
    const char* Label;
    std::string Raw; // the header's name bytes
    bool Utf8Flag;
    int Host; // 0 MS-DOS, 3 Unix, 10 NTFS, 19 OS X
    std::string BlockName;
    int BlockVersion;
    bool BlockCrcMatches;
    std::string Expected;
};

void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.Label; }

const std::string Cyrillic = "\xD0\xAF\xD0\x96.txt";        // ЯЖ.txt in UTF-8
const std::string Cp850Norwegian = "tall \x91\x9B\x86.txt"; // tall æøå.txt in CP850

const TNameCase NameCases[] = {
    {"utf8_with_flag", Cyrillic, true, 3, "", 1, true, Cyrillic},
    {"utf8_unix_without_flag", Cyrillic, false, 3, "", 1, true, Cyrillic},
    {"utf8_osx_without_flag", Cyrillic, false, 19, "", 1, true, Cyrillic},
    {"utf8_bytes_from_ms_dos", Cyrillic, false, 0, "", 1, true, "ð»ðû.txt"},
    {"utf8_bytes_from_ntfs", Cyrillic, false, 10, "", 1, true, "ð»ðû.txt"},
    {"cp850_ms_dos", Cp850Norwegian, false, 0, "", 1, true, "tall æøå.txt"},
    {"cp850_unix_not_utf8_bytes", Cp850Norwegian, false, 3, "", 1, true, "tall æøå.txt"},
    {"cp850_from_the_utf8_host_not_utf8_bytes", Cp850Norwegian, false, 11, "", 1, true, "tall æøå.txt"},
    {"unicode_block_wins", Cp850Norwegian, false, 0, "tall æøå ✓.txt", 1, true, "tall æøå ✓.txt"},
    {"unicode_block_wins_on_unix", Cyrillic, false, 3, "Жук.txt", 1, true, "Жук.txt"},
    {"unicode_block_wrong_crc", Cp850Norwegian, false, 0, "tall æøå ✓.txt", 1, false, "tall æøå.txt"},
    {"unicode_block_version_two", Cp850Norwegian, false, 0, "tall æøå ✓.txt", 2, true, "tall æøå.txt"},
};

class EntryNames : public testing::TestWithParam<TNameCase>
{
protected:
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

std::vector<std::string> NamesOf(const std::string& archive)
{
    TUnZip zip;
    zip.SetZipName(archive);
    zip.ReadZip();
    std::vector<std::string> names;
    for (int i = 0; i < zip.Count(); ++i) {
        names.push_back(zip.FullName(i));
    }
    return names;
}

TEST_P(EntryNames, ReadZipNamesTheEntryAsItsHeadersSay)
{
    const TNameCase& c = GetParam();
    if (!HaveProgram("python3")) {
        GTEST_SKIP() << "python3 is missing";
    }
    TTempDir dir;
    const std::string archive = dir / "a.zip";
    const TCommandResult made = testing_support::Run({"python3", "-c", MakeScript, archive, HexOf(c.Raw),
                                                      c.Utf8Flag ? "1" : "0", std::to_string(c.Host), c.BlockName,
                                                      std::to_string(c.BlockVersion), c.BlockCrcMatches ? "1" : "0"});
    ASSERT_EQ(made.ExitCode, 0) << made.Error;
    EXPECT_EQ(NamesOf(archive), std::vector<std::string>{c.Expected});
}

INSTANTIATE_TEST_SUITE_P(Headers, EntryNames, testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.Label); });

// Info-ZIP zip on Linux writes the names as the file system has them: UTF-8, host Unix.
TEST(EntryNamesFromZip, ZipOnThisMachineKeepsUtf8Names)
{
    if (!HaveProgram("zip")) {
        GTEST_SKIP() << "zip is missing";
    }
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    TTempDir dir;
    const std::vector<std::string> names = {"tall æøå.txt", "ЯЖ.txt", "日本語.txt", "pris €.txt"};
    std::vector<std::string> argv = {"zip", "-q", "-j", dir / "a.zip"};
    for (const std::string& name : names) {
        argv.push_back(dir.Write("src/" + name, "x\n"));
    }
    const TCommandResult made = testing_support::Run(argv);
    ASSERT_EQ(made.ExitCode, 0) << made.Error;
    EXPECT_EQ(NamesOf(dir / "a.zip"), names);
}

struct TFixtureNames
{
    const char* File;
    std::vector<std::string> Names;
};

void PrintTo(const TFixtureNames& c, std::ostream* os) { *os << c.File; }

const TFixtureNames FixtureNameCases[] = {
    // OS X: UTF-8 without the flag
    {"interop/go-utf8-osx.zip", {"世界"}},
    // Unix: UTF-8 without the flag
    {"interop/libzip-test-utf8-unmarked.zip", {"ÄÖÜäöüßćçĉéèêëē"}},
    // MS-DOS: CP437 header names beside Unicode Path blocks
    {"interop/libarchive-7075-utf8-paths.zip", {"File 1.txt", "File 2 - ö.txt", "File 3 - ä.txt", "File 4 - å.txt"}},
    // UTF-8 with the flag
    {"interop/libarchive-filename-utf8-ru.zip", {"ПРИВЕТ", "привет"}},
};

class FixtureEntryNames : public testing::TestWithParam<TFixtureNames>
{
protected:
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

TEST_P(FixtureEntryNames, ReadWithTheirWritersNames)
{
    LARKOT_SKIP_WITHOUT_FIXTURES();
    const std::string path = FixturePath(GetParam().File);
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing";
    }
    const std::vector<std::string> names = NamesOf(path);
    const std::vector<std::string>& expected = GetParam().Names;
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<ptrdiff_t>(expected.size())),
              expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureEntryNames, testing::ValuesIn(FixtureNameCases));

} // namespace
