// UnicodeNamesTest.cpp -- names written by TZip come out the same in unzip, 7zz, bsdtar and the reader:
// names kept in CP850 carry the Info-ZIP Unicode Path block beside the unchanged header name.
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <zlib.h>

#include "WriterTestSupport.h"
#include "platform/Text.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace writer_test;

namespace {

// The central header of each entry as Python reads it: flags, version made by, raw name, extra field.
constexpr const char* HeaderScript = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    utf8 = i.flag_bits & 0x800
    raw = i.filename.encode('utf-8' if utf8 else 'cp437')
    print(raw.hex(), i.flag_bits, i.create_system * 256 + i.create_version, i.extra.hex())
)";

// Name serves both as the name of the source file and as the result each tool must give back.
struct TNameCase
{
    const char* Label;
    std::string Name;
    bool Cp850; // stored in the OEM code page (with the Unicode Path block), else UTF-8 with bit 11
};

// GoogleTest calls this to describe the parameter, so a failing case is reported by its plain
// label.
void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.Label; }

// clang-format off
const TNameCase NameCases[] = {
    {"norwegian", "tall æøå.txt", true},
    {"capitals", "ÆRLIG Øl.txt", true},
    {"euro", "pris €.txt", false},
    {"polish", "Łódź ł.txt", false},
    {"cjk", "日本語.txt", false},
    {"mixed", "Blåbær-Ω.txt", false},
    {"plain_ascii", "rapport.txt", false},
};
// clang-format on

std::string Hex(const std::string& bytes) { return HexOf(bytes); }

// Lowest byte first, as zip stores its numbers: Le(0x7075, 2) gives the bytes 75 70. Anything
// above the given number of bytes is cut off.
std::string Le(uint64_t value, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// Must be given the name as stored in the header, not its UTF-8 form: the block's CRC ties it to
// that header name.
uint32_t NameCrc(const std::string& bytes)
{
    return static_cast<uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The names a tool extracted into a folder.
std::set<std::string> NamesIn(const std::string& folder)
{
    // A set, since the order of a directory listing is not fixed. Only the top level is read, but
    // folders count too, so anything extra a tool leaves there breaks the comparison.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class UnicodeNames : public testing::TestWithParam<TNameCase>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without one of these
        // tools reports the cases as skipped, not failed.
        for (const char* tool : {"unzip", "7zz", "bsdtar", "python3"}) {
            if (!HaveProgram(tool)) {
                GTEST_SKIP() << tool << " is missing";
            }
        }
    }
    // Declared before FUse, which is built from it; members are destroyed in reverse order, so
    // FUse also goes first.
    platform::TRecordingUserInterface FUi;
    platform::TScopedUserInterface FUse{FUi};
};

TEST_P(UnicodeNames, EveryToolShowsAndExtractsTheSameName)
{
    const TNameCase& c = GetParam();
    TTempDir dir;
    const std::string source = dir.Write("src/" + c.Name, "innhold\n");
    const std::string archive = dir / "a.zip";
    ASSERT_EQ(ZipFiles(archive, {source}), 1);

    // The header is what a reader without the block sees; only the block is new.
    const TCommandResult header = testing_support::Run({"python3", "-c", HeaderScript, archive});
    ASSERT_EQ(header.ExitCode, 0) << header.Error;
    std::istringstream fields(header.Output);
    std::string rawHex, extraHex;
    unsigned flags = 0, madeBy = 0;
    // The raw name is read as hex, so the space in "tall æøå.txt" cannot split it. With no extra
    // field the last read finds nothing and extraHex stays empty, as the else branch expects.
    fields >> rawHex >> flags >> madeBy >> extraHex;
    if (c.Cp850) {
        std::string cp850;
        ASSERT_TRUE(platform::Utf8ToCodePage(c.Name, platform::TCodePage::Oem, cp850));
        EXPECT_EQ(rawHex, Hex(cp850));
        EXPECT_EQ(flags & 0x800u, 0u);
        // The high byte is the host system, here 0 for MS-DOS, and the low byte 0x2D is 45,
        // meaning version 4.5.
        EXPECT_EQ(madeBy, 0x2Du);
        // tag 0x7075, size, version 1, CRC-32 of the stored name, the UTF-8 name
        const std::string block = Le(0x7075, 2) + Le(5 + c.Name.size(), 2) + Le(1, 1) + Le(NameCrc(cp850), 4);
        // The fixed part is 2 + 2 + 1 + 4 = 9 bytes, hence 18 hex digits. The size field counts
        // what follows it: for "tall æøå.txt", 15 bytes in UTF-8, it is 5 + 15 = 20.
        EXPECT_EQ(extraHex.substr(0, 18), Hex(block));
        // Compares to the end of the field, so no other block may follow the name.
        EXPECT_EQ(extraHex.substr(18), Hex(c.Name));
    } else {
        EXPECT_EQ(rawHex, Hex(c.Name));
        EXPECT_EQ(extraHex, "") << "no block beside a UTF-8 or plain name";
    }
    // The local header carries the same block.
    const std::string bytes = ReadFile(archive);
    const size_t local = bytes.find("PK\x03\x04");
    // The offsets 26 to 29 below count from the start of the archive, which is right only if the
    // first local header stands there.
    ASSERT_EQ(local, 0u);
    // The casts stop a byte above 0x7F from turning negative before it is combined with the other
    // one.
    const size_t nameLength = static_cast<unsigned char>(bytes[26]) | (static_cast<unsigned char>(bytes[27]) << 8);
    const size_t extraLength = static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
    // The extra field follows the 30 fixed bytes and the name. For "tall æøå.txt" in CP850 it
    // starts at 30 + 12 = 42 and is 24 bytes long.
    EXPECT_EQ(Hex(bytes.substr(30 + nameLength, extraLength)), extraHex);

    const std::set<std::string> expected = {c.Name};

    const TCommandResult zipinfo = testing_support::Run({"zipinfo", "-1", archive});
    EXPECT_EQ(zipinfo.Output, c.Name + "\n") << "zipinfo";
    const TCommandResult unzip = testing_support::Run({"unzip", "-q", archive, "-d", dir / "unzip"});
    EXPECT_EQ(unzip.ExitCode, 0) << unzip.Error;
    EXPECT_EQ(NamesIn(dir / "unzip"), expected) << "unzip";

    const TCommandResult sevenList = testing_support::Run({"7zz", "l", "-slt", "-ba", archive});
    // The listing holds other properties too, so the line is searched for and not compared with
    // the whole output.
    EXPECT_NE(sevenList.Output.find("Path = " + c.Name + "\n"), std::string::npos) << sevenList.Output;
    const TCommandResult seven = testing_support::Run({"7zz", "x", "-y", "-bd", "-o" + (dir / "7zz"), archive});
    EXPECT_EQ(seven.ExitCode, 0) << seven.Output;
    EXPECT_EQ(NamesIn(dir / "7zz"), expected) << "7zz";

    const TCommandResult tarList = testing_support::Run({"bsdtar", "-tf", archive});
    EXPECT_EQ(tarList.Output, c.Name + "\n") << "bsdtar";
    // With -C bsdtar changes into a folder that must already exist, while unzip and 7zz create
    // their target themselves.
    fs::create_directory(dir / "bsdtar");
    const TCommandResult tar = testing_support::Run({"bsdtar", "-xf", archive, "-C", dir / "bsdtar"});
    EXPECT_EQ(tar.ExitCode, 0) << tar.Error;
    EXPECT_EQ(NamesIn(dir / "bsdtar"), expected) << "bsdtar";

    TUnZip reader;
    reader.SetZipName(archive);
    reader.ReadZip();
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.FullName(0), c.Name) << "ReadZip";
    reader.SetDestDir(dir / "reader");
    reader.SetDoAll(true);
    EXPECT_EQ(reader.UnZip(), 1);
    EXPECT_EQ(NamesIn(dir / "reader"), expected) << "UnZip";
}

// The names of test cases may hold only ASCII letters, digits and underscores and must differ, so
// they come from Label and not from Name.
INSTANTIATE_TEST_SUITE_P(Names, UnicodeNames, testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.Label); });

} // namespace
