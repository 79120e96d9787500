// ZipHeaderInfoTest.cpp -- local and central headers to the byte, and back.
#include "zip/records/TZipHeaderInfo.h"

#include <ostream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "RecordBytes.h"
#include "support/TestSupport.h"
#include "zip/records/ZipExceptions.h"

using platform::TMemoryStream;
using record_test::Bytes;
using record_test::FromHex;
using record_test::Le;
using testing_support::HexOf;
using namespace std::string_literals;

namespace {

// One row describes an entry and the bytes expected of it, and drives four tests: writing and
// reading back both the local and the central header. The expected values are spelled out instead
// of computed, so that a mistake in the writer cannot hide in them.
struct THeaderCase
{
    const char* label;
    const char* directory;
    const char* filename;
    TOEMConvert oem;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    // The local test makes its stream start here and expects the entry to note the position; the
    // central tests set it through the property.
    uint64_t offset; // where the local header is written
    uint32_t disk;
    // expected
    uint16_t flags;
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    // Compared directly with the text HexOf gives, so it must be lower case without blanks. The
    // two extra fields go through FromHex first and may be spaced.
    const char* storedNameHex;
    uint32_t localCompressedField;
    uint32_t uncompressedField;
    const char* localExtraHex;
    // Separate from the local field because the two can differ for the same entry: the row
    // uncompressedFFFFFFFF expects 0xFFFFFFFF in the local header but the true 0x1000 in the
    // central one.
    uint32_t centralCompressedField;
    uint32_t offsetField;
    uint16_t diskField;
    const char* centralExtraHex;
};

std::ostream& operator<<(std::ostream& os, const THeaderCase& c) { return os << c.label; }

constexpr uint64_t Gi5 = 0x140000000;

// The rows stand at the edges of the rules. 0xFFFFFFFE still fits a plain field, while 0xFFFFFFFF
// is the marker and needs the zip64 block (0x0001). With one large size the local block holds both
// sizes, 16 bytes, but the central block only the large one, 8 bytes. A name that CP850 cannot
// hold, or mode oemNever, gives UTF-8 with flag 0x0800 and host 11 in the high byte of the
// version. Version 45 is needed just where a zip64 block is written.
const THeaderCase HeaderCases[] = {
    {"plain", "", "report.pdf", oemFlexible, 100, 200, 0, 0, 0x0000, 0x002D, 20, "7265706f72742e706466", 100, 200, "",
     100, 0, 0, ""},
    // names kept in CP850 carry the Unicode Path block (0x7075) in both headers
    {"norwegian", "", "\xC3\xA6\xC3\xB8\xC3\xA5.txt", oemFlexible, 1, 1, 10, 0, 0x0000, 0x002D, 20, "919b862e747874", 1,
     1, "7570 0f00 01 1e5f4f3e c3a6c3b8c3a52e747874", 1, 10, 0, "7570 0f00 01 1e5f4f3e c3a6c3b8c3a52e747874"},
    {"norwegianZip64", "", "\xC3\xA6\xC3\xB8\xC3\xA5.txt", oemFlexible, 7, 7, Gi5, 0, 0x0000, 0x002D, 45,
     "919b862e747874", 7, 7, "0100 0800 0000004001000000 7570 0f00 01 1e5f4f3e c3a6c3b8c3a52e747874", 7, 0xFFFFFFFF, 0,
     "0100 0800 0000004001000000 7570 0f00 01 1e5f4f3e c3a6c3b8c3a52e747874"},
    {"outsideAnsi", "", "\xD0\x96.txt", oemFlexible, 1, 1, 0, 0, 0x0800, 0x0B2D, 20, "d0962e747874", 1, 1, "", 1, 0, 0,
     ""},
    {"euroNotInOem", "", "\xE2\x82\xAC.txt", oemFlexible, 1, 1, 0, 0, 0x0800, 0x0B2D, 20, "e282ac2e747874", 1, 1, "", 1,
     0, 0, ""},
    {"oemNever", "", "report.pdf", oemNever, 5, 5, 0, 0, 0x0800, 0x0B2D, 20, "7265706f72742e706466", 5, 5, "", 5, 0, 0,
     ""},
    {"folderName", "docs", "\xC3\xA5.txt", oemFlexible, 3, 3, 0, 0, 0x0000, 0x002D, 20, "646f63732f862e747874", 3, 3,
     "7570 1000 01 6c437f50 646f63732fc3a52e747874", 3, 0, 0, "7570 1000 01 6c437f50 646f63732fc3a52e747874"},
    {"sizeFFFFFFFE", "", "big", oemFlexible, 0xFFFFFFFE, 0xFFFFFFFE, 0, 0, 0x0000, 0x002D, 20, "626967", 0xFFFFFFFE,
     0xFFFFFFFE, "", 0xFFFFFFFE, 0, 0, ""},
    {"uncompressedFFFFFFFF", "", "big", oemFlexible, 0x1000, 0xFFFFFFFF, 0, 0, 0x0000, 0x002D, 45, "626967", 0xFFFFFFFF,
     0xFFFFFFFF, "0100 1000 ffffffff00000000 0010000000000000", 0x1000, 0, 0, "0100 0800 ffffffff00000000"},
    {"bothSizesZip64", "", "big", oemFlexible, 0x123456789, 0x223456789, 0, 0, 0x0000, 0x002D, 45, "626967", 0xFFFFFFFF,
     0xFFFFFFFF, "0100 1000 8967452302000000 8967452301000000", 0xFFFFFFFF, 0, 0,
     "0100 1000 8967452302000000 8967452301000000"},
    {"offsetBeyond4GiB", "", "far", oemFlexible, 7, 7, Gi5, 0, 0x0000, 0x002D, 45, "666172", 7, 7,
     "0100 0800 0000004001000000", 7, 0xFFFFFFFF, 0, "0100 0800 0000004001000000"},
    {"diskFFFF", "", "disk", oemFlexible, 7, 7, 0, 0xFFFF, 0x0000, 0x002D, 45, "6469736b", 7, 7, "0100 0400 ffff0000",
     7, 0, 0xFFFF, "0100 0400 ffff0000"},
};

class HeaderBytes : public testing::TestWithParam<THeaderCase>
{
protected:
    // Sets everything except the offset, which the local test expects from the stream. Method and
    // internal attributes differ from the defaults of a new entry, so a writer that ignored the
    // setters would be noticed.
    static void Fill(TZipHeaderInfo& entry, const THeaderCase& c)
    {
        entry.SetOEMConvert(c.oem);
        entry.set_directory(c.directory);
        entry.set_filename(c.filename);
        entry.set_compression_method(MethodStored);
        entry.set_last_mod_file_date_time(0x5A2E6B4C);
        entry.set_crc32(0xCAFEBABE);
        entry.set_compressed_size(c.compressedSize);
        entry.set_uncompressed_size(c.uncompressedSize);
        entry.set_disk_number_start(c.disk);
        entry.set_external_file_attributes(0x20);
        entry.set_internal_file_attributes(0);
    }
};

TEST_P(HeaderBytes, LocalHeaderFieldByField)
{
    const THeaderCase& c = GetParam();
    TZipHeaderInfo entry;
    Fill(entry, c);
    // Positions count from c.offset, so a header "at" 5 GiB takes only its own few bytes of
    // memory.
    record_test::TOffsetStream out(static_cast<int64_t>(c.offset));
    entry.SaveLocalToStream(out);
    const std::string b = Bytes(out);
    const std::string name = FromHex(c.storedNameHex);
    const std::string extra = FromHex(c.localExtraHex);
    // The 30 fixed bytes come first; a stray or missing byte stops the test before offsets are
    // read past the end.
    ASSERT_EQ(b.size(), 30 + name.size() + extra.size());
    EXPECT_EQ(Le(b, 0, 4), 0x04034B50u);
    EXPECT_EQ(Le(b, 4, 2), c.versionNeeded);
    EXPECT_EQ(Le(b, 6, 2), c.flags);
    EXPECT_EQ(Le(b, 8, 2), 0u);
    EXPECT_EQ(Le(b, 10, 4), 0x5A2E6B4Cu);
    EXPECT_EQ(Le(b, 14, 4), 0xCAFEBABEu);
    EXPECT_EQ(Le(b, 18, 4), c.localCompressedField);
    EXPECT_EQ(Le(b, 22, 4), c.uncompressedField);
    EXPECT_EQ(Le(b, 26, 2), name.size());
    EXPECT_EQ(Le(b, 28, 2), extra.size());
    EXPECT_EQ(HexOf(b.substr(30, name.size())), c.storedNameHex);
    EXPECT_EQ(HexOf(b.substr(30 + name.size())), HexOf(extra));
    // Saving recorded where the header went; nothing in this test set the offset.
    EXPECT_EQ(entry.relative_offset(), c.offset);
    EXPECT_EQ(entry.version_needed_to_extract(), c.versionNeeded);
}

TEST_P(HeaderBytes, CentralHeaderFieldByField)
{
    const THeaderCase& c = GetParam();
    TZipHeaderInfo entry;
    Fill(entry, c);
    // No local header was written here, so the offset that saving one would record is set by hand.
    entry.set_relative_offset(c.offset);
    TMemoryStream out;
    // No archive is passed, so the extra field consists only of blocks that the entry makes
    // itself.
    entry.SaveCentralToStream(out, nullptr);
    const std::string b = Bytes(out);
    const std::string name = FromHex(c.storedNameHex);
    const std::string extra = FromHex(c.centralExtraHex);
    ASSERT_EQ(b.size(), 46 + name.size() + extra.size());
    EXPECT_EQ(Le(b, 0, 4), 0x02014B50u);
    EXPECT_EQ(Le(b, 4, 2), c.versionMadeBy);
    EXPECT_EQ(Le(b, 6, 2), c.versionNeeded);
    EXPECT_EQ(Le(b, 8, 2), c.flags);
    EXPECT_EQ(Le(b, 10, 2), 0u);
    EXPECT_EQ(Le(b, 12, 4), 0x5A2E6B4Cu);
    EXPECT_EQ(Le(b, 16, 4), 0xCAFEBABEu);
    EXPECT_EQ(Le(b, 20, 4), c.centralCompressedField);
    EXPECT_EQ(Le(b, 24, 4), c.uncompressedField);
    EXPECT_EQ(Le(b, 28, 2), name.size());
    EXPECT_EQ(Le(b, 30, 2), extra.size());
    EXPECT_EQ(Le(b, 32, 2), 0u);
    EXPECT_EQ(Le(b, 34, 2), c.diskField);
    EXPECT_EQ(Le(b, 36, 2), 0u);
    EXPECT_EQ(Le(b, 38, 4), 0x20u);
    EXPECT_EQ(Le(b, 42, 4), c.offsetField);
    EXPECT_EQ(HexOf(b.substr(46, name.size())), c.storedNameHex);
    EXPECT_EQ(HexOf(b.substr(46 + name.size())), HexOf(extra));
    // The size announced for the entry must equal the bytes written, extra field included.
    EXPECT_EQ(entry.CentralSize(), b.size());
    // freed when no value needs it
    EXPECT_EQ(entry.Zip64Extended() != nullptr, extra.rfind(std::string("\x01\x00", 2), 0) == 0);
}

TEST_P(HeaderBytes, CentralHeaderReadsBack)
{
    const THeaderCase& c = GetParam();
    TZipHeaderInfo written;
    Fill(written, c);
    written.set_relative_offset(c.offset);
    TMemoryStream stream;
    stream.Write("junk", 4); // the header does not start at 0
    written.SaveCentralToStream(stream, nullptr);
    // The signature of a next header, as in a real directory, so the entry does not end with the
    // stream.
    stream.Write("PK\x01\x02", 4);
    stream.SetPosition(4);

    TZipHeaderInfo read;
    read.SetOEMConvert(oemFlexible);
    ASSERT_TRUE(read.ReadCentralFromStream(stream));
    // Reading stops right behind the name; the extra field is evaluated, but the position does not
    // move past it.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(4 + 46 + FromHex(c.storedNameHex).size()));
    // Compared with the written entry, not the row, because the setter adds a slash: "docs" is
    // held as "docs/".
    EXPECT_EQ(read.directory(), written.directory());
    EXPECT_EQ(read.filename(), c.filename);
    EXPECT_EQ(read.compressed_size(), c.compressedSize);
    EXPECT_EQ(read.uncompressed_size(), c.uncompressedSize);
    EXPECT_EQ(read.relative_offset(), c.offset);
    // In the row diskFFFF the two-byte field holds only the marker 0xFFFF, so the number has to
    // come from the four bytes of the zip64 block.
    EXPECT_EQ(read.disk_number_start(), c.disk);
    EXPECT_EQ(read.central_offset(), 4);
    EXPECT_EQ(read.general_purpose_bit_flag(), c.flags);
    EXPECT_EQ(read.Cextra_field_length(), FromHex(c.centralExtraHex).size());

    // written again, the same bytes
    TMemoryStream again;
    // This time the archive is passed, and its blocks must not turn up twice: the entry makes its
    // own zip64 and Unicode Path blocks, which the original field holds too.
    read.SaveCentralToStream(again, &stream);
    EXPECT_EQ(HexOf(Bytes(again)), HexOf(Bytes(stream).substr(4, Bytes(again).size())));
}

TEST_P(HeaderBytes, LocalHeaderReadsBack)
{
    const THeaderCase& c = GetParam();
    TZipHeaderInfo written;
    Fill(written, c);
    // An ordinary stream that starts at 0. The rows with an offset of 5 GiB are written at 0 as
    // well and need no zip64 block for it.
    TMemoryStream stream;
    written.SaveLocalToStream(stream);
    stream.SetPosition(0);
    TZipHeaderInfo read;
    read.SetOEMConvert(oemFlexible);
    ASSERT_TRUE(read.ReadLocalFromStream(stream));
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(30 + FromHex(c.storedNameHex).size()));
    EXPECT_EQ(read.FullName(), written.FullName());
    EXPECT_EQ(read.compressed_size(), c.compressedSize);
    EXPECT_EQ(read.uncompressed_size(), c.uncompressedSize);
    EXPECT_EQ(read.relative_offset(), 0u);
    // A local header has no such field, so the value must be 0 and not the 45 a new entry starts
    // with.
    EXPECT_EQ(read.version_made_by(), 0u);
    // Counts the extra field too, although the position above stops before it.
    EXPECT_EQ(read.LocalSize(), stream.GetSize());
}

// The label becomes part of the test's name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Entries, HeaderBytes, testing::ValuesIn(HeaderCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Builds a central header by hand, as another archiver would have written it.
std::string CentralHeader(const std::string& storedName, uint16_t flags, uint16_t versionMadeBy, uint32_t dateTime,
                          const std::string& extra)
{
    std::string b;
    // Appends the lowest `width` bytes of v, lowest first: 0x0314 with width 2 gives 14 03.
    auto put = [&b](uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            b.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    put(0x02014B50, 4);
    put(versionMadeBy, 2);
    put(20, 2);
    put(flags, 2);
    put(8, 2);
    put(dateTime, 4);
    put(0x12345678, 4);
    // Sizes 10 and 20 fit their fields, so an entry read from this header needs no zip64 block.
    put(10, 4);
    put(20, 4);
    // Both lengths are taken from the strings themselves, so the header is consistent even when a
    // block inside `extra` lies about its own size.
    put(storedName.size(), 2);
    put(extra.size(), 2);
    put(0, 2);
    put(0, 2);
    put(0, 2);
    put(0x20, 4);
    put(0, 4);
    return b + storedName + extra;
}

// `overstated` bytes more in the block's size than the block holds.
std::string UnicodePathBlock(const std::string& headerName, const std::string& utf8Name, bool rightCrc = true,
                             size_t overstated = 0)
{
    // The checksum covers the name bytes of the header, not the UTF-8 name. That is how a reader
    // tells whether the block still belongs to the name beside it.
    uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(headerName.data()), static_cast<uInt>(headerName.size())));
    if (!rightCrc) {
        crc ^= 1;
    }
    std::string b = "\x75\x70";
    // One version byte and four checksum bytes precede the name: "ny.txt" gives 5 + 6 = 11.
    const size_t size = 5 + utf8Name.size() + overstated;
    b.push_back(static_cast<char>(size));
    b.push_back(static_cast<char>(size >> 8));
    b.push_back(1);
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<char>(crc >> (8 * i)));
    }
    return b + utf8Name;
}

} // namespace

TEST(ReadCentral, UnicodePathBlockReplacesTheName)
{
    // The block 0x000A in front makes the reader step over a block it does not want. The host is
    // 3, whose header names keep a backslash as a character, yet in the Unicode name it must count
    // as a separator and give "ny/".
    const std::string bytes = CentralHeader("old.txt", 0, 0x0314, 0x5A2E6B4C,
                                            "\x0a\x00\x02\x00xy"s + UnicodePathBlock("old.txt", "ny\\\xC3\xA6.txt"));
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipHeaderInfo entry;
    entry.SetOEMConvert(oemFlexible);
    ASSERT_TRUE(entry.ReadCentralFromStream(s));
    EXPECT_EQ(entry.directory(), "ny/");
    EXPECT_EQ(entry.filename(), "\xC3\xA6.txt");
    EXPECT_EQ(entry.filename_length(), 7u); // the header's byte count stays, for the sizes
    ASSERT_NE(entry.UPATHExtra(), nullptr);
    EXPECT_EQ(entry.UPATHExtra()->Version, 1u);
    EXPECT_EQ(s.Position(), 46 + 7); // left just after the name
    EXPECT_EQ(entry.OriginalExtraOffset(), 46 + 7);
    // Everything behind the name: 6 bytes of the first block, then 4 + 5 + 9 = 18 of the Unicode
    // Path block, 24 in all.
    EXPECT_EQ(entry.OriginalCExtra_field_length(), bytes.size() - 46 - 7);
}

// The last block of the field says it is longer than what is left: it holds what is there and no
// byte beyond the field.
TEST(ReadCentral, UnicodePathBlockLongerThanTheFieldEndsWithIt)
{
    // The true size is 11, so the block claims 12, 31 and 211 bytes. The field length in the
    // header stays right and is the limit that must hold.
    for (const size_t overstated : {1u, 20u, 200u}) {
        const std::string bytes =
            CentralHeader("old.txt", 0, 0x0314, 0, UnicodePathBlock("old.txt", "ny.txt", true, overstated));
        TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        TZipHeaderInfo entry;
        entry.SetOEMConvert(oemFlexible);
        ASSERT_TRUE(entry.ReadCentralFromStream(s)) << overstated;
        ASSERT_NE(entry.UPATHExtra(), nullptr) << overstated;
        EXPECT_EQ(entry.UPATHExtra()->Name, "ny.txt") << overstated;
        EXPECT_EQ(entry.filename(), "ny.txt") << overstated;
        EXPECT_EQ(s.Position(), 46 + 7) << overstated;
    }
}

TEST(ReadCentral, StaleUnicodePathBlockIsIgnored)
{
    // The block's checksum was made from "old.txt" and does not fit "new.txt", as after a renaming
    // that left the block behind. The name in the header wins.
    const std::string bytes = CentralHeader("new.txt", 0, 0x0314, 0, UnicodePathBlock("old.txt", "old.txt"));
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipHeaderInfo entry;
    entry.SetOEMConvert(oemFlexible);
    ASSERT_TRUE(entry.ReadCentralFromStream(s));
    EXPECT_EQ(entry.filename(), "new.txt");
}

struct TDateCase
{
    uint32_t stored;
    uint32_t read;
};

std::ostream& operator<<(std::ostream& os, const TDateCase& c)
{
    return os << std::hex << c.stored << " reads " << c.read;
}

class ReadDate : public testing::TestWithParam<TDateCase>
{
};

TEST_P(ReadDate, IsClamped)
{
    const std::string bytes = CentralHeader("a", 0, 0, GetParam().stored, "");
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipHeaderInfo entry;
    ASSERT_TRUE(entry.ReadCentralFromStream(s));
    EXPECT_EQ(entry.last_mod_file_date_time(), GetParam().read);
}

// In the second row only the top five bits of the time change, 0xFB4C to 0xBB4C; minute and second
// stay. The third row is valid and must come through untouched.
INSTANTIATE_TEST_SUITE_P(Values, ReadDate,
                         testing::Values(TDateCase{0, 0x00210000},          // 1 January 1980, 00:00:00
                                         TDateCase{0x5A2EFB4C, 0x5A2EBB4C}, // hour 31 reads as 23
                                         TDateCase{0x5A2E6B4C, 0x5A2E6B4C}));

// `stored` ends at its first zero byte, so a row cannot hold a name with a zero inside.
struct TNameCase
{
    const char* label;
    const char* stored;
    uint16_t flags;
    uint16_t versionMadeBy;
    TOEMConvert oem;
    const char* directory;
    const char* filename;
};

std::ostream& operator<<(std::ostream& os, const TNameCase& c) { return os << c.label; }

// What decides is the UTF-8 flag, the host in the high byte of versionMadeBy and the OEM mode.
// Flag 0x0800, host 11 or oemNever read the bytes as UTF-8, otherwise they are CP850: the same C3
// A6 is one letter in utf8Host and two characters in host15. Splitting depends on the host as
// well: a backslash separates folders for host 0 but not for host 3.
const TNameCase NameCases[] = {
    {"oemBytes", "\x91\x9B\x86.txt", 0, 0x0014, oemFlexible, "", "\xC3\xA6\xC3\xB8\xC3\xA5.txt"},
    {"utf8Flag", "\xC3\xA6.txt", 0x0800, 0x0014, oemFlexible, "", "\xC3\xA6.txt"},
    {"utf8Host", "\xC3\xA6.txt", 0, 0x0B14, oemFlexible, "", "\xC3\xA6.txt"},
    {"oemNeverReadsUtf8", "\xC3\xA6.txt", 0, 0x0014, oemNever, "", "\xC3\xA6.txt"},
    // 0xB3 is a box-drawing line in CP850, which windows-1252 lacks: CP850 has it all the same
    {"notOemRoundTrip", "a\xB3.txt", 0, 0x0014, oemFlexible, "", "a\xE2\x94\x82.txt"},
    // two Cyrillic names in UTF-8 without the flag from a DOS host: CP850 keeps them apart
    {"cyrillicOne", "\xD0\x90.txt", 0, 0x0014, oemFlexible, "", "\xC3\xB0\xC3\x89.txt"},
    {"cyrillicTwo", "\xD0\x91.txt", 0, 0x0014, oemFlexible, "", "\xC3\xB0\xC3\xA6.txt"},
    // hosts 15 and 27 share the bits of 11 but are no UTF-8 host
    {"host15", "\xC3\xA6.txt", 0, 0x0F14, oemFlexible, "", "\xE2\x94\x9C\xC2\xAA.txt"},
    {"host27", "\xC3\xA6.txt", 0, 0x1B14, oemFlexible, "", "\xE2\x94\x9C\xC2\xAA.txt"},
    // Shift-JIS 0x95 0x5C (a kanji) before the extension: the 0x5C is no separator
    {"trailByte5C", "\x95\x5C.txt", 0, 0x0014, oemFlexible, "", "\xC3\xB2\\.txt"},
    // a Unix-made name keeps its backslash as a character
    {"unixBackslash", "a\\x.txt", 0, 0x0314, oemFlexible, "", "a\\x.txt"},
    {"unixLatin1", "caf\xE9.txt", 0, 0x0314, oemFlexible, "", "caf\xC3\x9A.txt"},
    {"dosBackslash", "docs\\sub\\a.txt", 0, 0x0014, oemFlexible, "docs/sub/", "a.txt"},
    {"folderEntry", "docs/", 0, 0x0014, oemFlexible, "docs/", ""},
};

class ReadName : public testing::TestWithParam<TNameCase>
{
};

TEST_P(ReadName, DecodesAndSplits)
{
    const TNameCase& c = GetParam();
    // The extra field is empty, so no Unicode Path block can replace the name and hide how the
    // stored bytes were decoded.
    const std::string bytes = CentralHeader(c.stored, c.flags, c.versionMadeBy, 0, "");
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipHeaderInfo entry;
    entry.SetOEMConvert(c.oem);
    ASSERT_TRUE(entry.ReadCentralFromStream(s));
    EXPECT_EQ(entry.directory(), c.directory);
    EXPECT_EQ(entry.filename(), c.filename);
}

INSTANTIATE_TEST_SUITE_P(Names, ReadName, testing::ValuesIn(NameCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReadCentral, RefusesShortOrForeignHeadersAndStaysPut)
{
    const std::string good = CentralHeader("name.txt", 0, 0, 0, "");
    // 45 bytes are one short of the fixed part; 50 hold the fixed part but only four of the eight
    // name bytes; the last has the full length but the signature of a local header.
    for (const std::string& bytes : {good.substr(0, 45), good.substr(0, 50), "PK\x03\x04" + good.substr(4)}) {
        TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        s.SetPosition(0);
        TZipHeaderInfo entry;
        EXPECT_FALSE(entry.ReadCentralFromStream(s)) << bytes.size();
        // A refusal must undo whatever was read, so that the caller can try something else at the
        // same place.
        EXPECT_EQ(s.Position(), 0);
    }
}

TEST(ZipHeaderInfo, Zip64RulesOfTheProperties)
{
    TZipHeaderInfo entry;
    // The largest size that a four-byte field can hold, since 0xFFFFFFFF is the marker.
    entry.set_uncompressed_size(0xFFFFFFFE);
    EXPECT_EQ(entry.Zip64Extended(), nullptr);
    entry.set_uncompressed_size(0x100000000);
    ASSERT_NE(entry.Zip64Extended(), nullptr);
    EXPECT_EQ(entry.uncompressed_size(), 0x100000000u);
    entry.set_uncompressed_size(5); // a small value leaves the extension as it is
    EXPECT_EQ(entry.uncompressed_size(), 5u);
    EXPECT_NE(entry.Zip64Extended(), nullptr);
    entry.set_disk_number_start(0xFFFE);
    EXPECT_EQ(entry.disk_number_start(), 0xFFFEu);
    // Needs more than the two-byte field. The extension already exists from the size above, so the
    // test looks at the value and not at the extension.
    entry.set_disk_number_start(0x10000);
    EXPECT_EQ(entry.disk_number_start(), 0x10000u);
    entry.Clear();
    EXPECT_EQ(entry.Zip64Extended(), nullptr);
}

TEST(ZipHeaderInfo, DefaultsAndDerivedProperties)
{
    TZipHeaderInfo entry;
    EXPECT_EQ(entry.version_made_by(), 45u);
    EXPECT_EQ(entry.version_needed_to_extract(), 20u);
    EXPECT_EQ(entry.compression_method(), 8u);
    EXPECT_EQ(entry.crc32(), 0xFFFFFFFFu);
    EXPECT_EQ(entry.internal_file_attributes(), 1u);
    EXPECT_EQ(entry.external_file_attributes(), 0x20u);
    // A new entry does not convert names, which is why tests that expect CP850 set oemFlexible
    // before they read.
    EXPECT_EQ(entry.OEMConvert(), oemNever);
    EXPECT_EQ(entry.filename_length(), 0u);
    entry.set_directory("a");
    EXPECT_EQ(entry.directory(), "a/");
    // The length covers folder and file name together, so setting the directory alone changes it,
    // and emptying the directory brings it back to 0.
    EXPECT_NE(entry.filename_length(), 0u);
    entry.set_directory("");
    EXPECT_EQ(entry.filename_length(), 0u);
    entry.set_general_purpose_bit_flag(GpbfDataDescriptor);
    EXPECT_TRUE(entry.HasDescriptor());
    EXPECT_FALSE(entry.Encrypted());
    // Method 99 counts as encrypted by itself; the flag word still holds only the data descriptor
    // bit.
    entry.set_compression_method(99);
    EXPECT_TRUE(entry.Encrypted());
    entry.set_filecomment("hi");
    EXPECT_TRUE(entry.HasComment());
    // 46 fixed bytes and the comment "hi"; name and extra field are empty.
    EXPECT_EQ(entry.CentralSize(), 46u + 2u);
}

TEST(ZipHeaderInfo, AssignCopiesTheEntryButNotTheLinkToItsArchive)
{
    const std::string bytes = CentralHeader("a/b.txt", 0, 0, 0, "\x0a\x00\x02\x00xy"s);
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipHeaderInfo source;
    source.SetOEMConvert(oemFlexible);
    ASSERT_TRUE(source.ReadCentralFromStream(s));
    // Too large for the plain field, so the copy is right only if the zip64 extension is copied
    // with it.
    source.set_uncompressed_size(0x100000005);
    source.SetSelected(true);

    TZipHeaderInfo copy;
    copy.Assign(source);
    EXPECT_EQ(copy.FullName(), "a/b.txt");
    EXPECT_EQ(copy.uncompressed_size(), 0x100000005u);
    EXPECT_TRUE(copy.Selected());
    // The source was set to oemFlexible; the mode belongs to each object and is not copied.
    EXPECT_EQ(copy.OEMConvert(), oemNever);
    // The source has 6 such bytes in its archive. The copy has no tie to that archive and must not
    // count bytes it could not fetch.
    EXPECT_EQ(copy.OriginalCExtra_field_length(), 0u);

    TZipHeaderInfo mirror;
    source.AssignTo(mirror);
    EXPECT_EQ(mirror.central_offset(), source.central_offset());

    // Persistent but no header entry, so the argument type accepts it and Assign and AssignTo have
    // to refuse it at run time.
    class TOther : public TPersistent
    {
    };
    TOther other;
    EXPECT_THROW(copy.Assign(other), EConvertError);
    EXPECT_THROW(copy.AssignTo(other), EConvertError);
}

TEST(ZipHeaderInfo, CentralHeaderKeepsForeignBlocksOfItsArchive)
{
    // a foreign block (0x5455, a time stamp), then an old zip64 block the entry no longer needs
    const std::string foreign = "\x55\x54\x05\x00\x01\x11\x22\x33\x44"s;
    const std::string oldZip64 = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\x07');
    std::string bytes = CentralHeader("a.txt", 0, 0, 0, foreign + oldZip64);
    TMemoryStream archive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TZipHeaderInfo entry;
    ASSERT_TRUE(entry.ReadCentralFromStream(archive));
    // Four bytes of block header and eight of content.
    EXPECT_EQ(entry.OriginalZip64_Extra_length(), 12u);

    TMemoryStream out;
    // The foreign block is not made by the entry but comes from the archive, so the archive it was
    // read from has to be passed.
    entry.SaveCentralToStream(out, &archive);
    const std::string b = Bytes(out);
    // Only the 9 foreign bytes remain of the original 21. The entry's sizes and offset are small,
    // so the old zip64 block is dropped and not copied along.
    EXPECT_EQ(Le(b, 30, 2), foreign.size());
    // Taken up to the end of the output, so this also shows that nothing follows the foreign
    // block.
    EXPECT_EQ(HexOf(b.substr(46 + 5)), HexOf(foreign));
}

TEST(ZipHeaderInfo, FullDiskIsReported)
{
    platform::TFileStream full("/dev/full", platform::fmOpenWrite);
    TZipHeaderInfo entry;
    entry.set_filename("a.txt");
    // /dev/full refuses every byte, as a full disk does once its buffer is written out
    EXPECT_THROW(entry.SaveCentralToStream(full, nullptr), ENotEnoughRoom);
}
