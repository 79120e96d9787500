// ArchiveTablesTest.cpp -- damaged and hostile archive structure: end record and directory, header
// disagreements, extra fields, zip64 edges, bombs, deflate damage, unsupported entries, recovery.
// Every row runs through the reader and, encrypted, through a whole decryption in an audited sandbox.
#include "package/PackageTexts.h"
#include "reliability/HostileTable.h"

#include <gtest/gtest.h>

using namespace reliability;

namespace {

// a.txt's content, 18 bytes, kept stored in the archive. BOffset below counts these bytes, so a
// change of length here must be made there too.
const std::string A = "alpha alpha alpha\n";
// b.txt's content, 3001 bytes of which 3000 are alike, so it deflates to a few bytes. That makes
// the compressed and uncompressed sizes very different, and a mix-up of the two shows at once.
const std::string B = std::string(3000, 'b') + "\n";

// Takes the archive by value, so a row can pass TwoEntries() directly and no edit leaks from one
// row into another.
std::string Built(THostileZip zip) { return zip.Build(); }

// A zip64 end record and locator for an archive whose classic end record says "see zip64".
std::string Zip64Records(uint64_t count, uint64_t size, uint64_t offset, uint64_t at)
{
    // The first size, 44, leaves out the signature and the size field itself: the record has 56
    // bytes, less 4 and 8. The count is written twice, once for this disk and once for the whole
    // archive.
    const std::string record = "PK\x06\x06" + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) + Le64(count) +
                               Le64(count) + Le64(size) + Le64(offset);
    // The 20-byte locator follows at once, since a reader looks for it just before the classic end
    // record. Its offset is that of the zip64 record, not its own, and the last field is the
    // number of disks, 1.
    return record + "PK\x06\x07" + Le32(0) + Le64(at) + Le32(1);
}

// Each group of rows derives its own empty fixture, because rows are attached to a fixture by
// name. Tests are numbered by position, such as Rows/I5EndRecord.Verdict/0, so a row put in the
// middle renumbers those after it.
class HostileTable : public testing::TestWithParam<THostileRow>
{
};

// --- I5: end record and central directory ---
class I5EndRecord : public HostileTable
{
};
TEST_P(I5EndRecord, Verdict) { CheckHostileRow(GetParam()); }
// A row holds its group, a label, a function that builds the bytes and the verdict. Rows that
// expect Sound go on with the names and contents the archive must yield. Most damage here is one
// field of the end record changed in an archive that is otherwise the intact one of the first row.
INSTANTIATE_TEST_SUITE_P(
    Rows, I5EndRecord,
    testing::Values(
        THostileRow{"I5", "intact", [] { return Built(TwoEntries()); }, TExpect::Sound, {"a.txt", "b.txt"}, {A, B}},
        THostileRow{"I5", "no end record",
                    [] {
                        std::string z = Built(TwoEntries());
                        // Searching from the back finds the real end record; the cut removes it
                        // and all that follows, while both entries and the whole central directory
                        // remain.
                        return z.substr(0, z.rfind("PK\x05\x06"));
                    },
                    TExpect::Damaged},
        THostileRow{"I5", "end record cut in half",
                    [] {
                        std::string z = Built(TwoEntries());
                        // Without a comment the end record has 22 bytes. The 11 that stay hold the
                        // signature, the disk numbers and the first entry count, so a search for
                        // the signature succeeds but the directory's size and offset are gone.
                        return z.substr(0, z.size() - 11);
                    },
                    TExpect::Damaged},
        THostileRow{"I5", "count zero",
                    [] {
                        THostileZip z = TwoEntries();
                        // Both headers are still in the directory. Taking the count at its word
                        // would report an empty archive and lose two files without an error.
                        z.EndCount = 0;
                        return z.Build();
                    },
                    TExpect::Damaged},
        THostileRow{"I5", "count 65535 in a tiny file",
                    [] {
                        THostileZip z = TwoEntries();
                        // 0xFFFF is also the mark that sends a reader to the zip64 records, and
                        // this file has none.
                        z.EndCount = 0xFFFF;
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "directory offset one too far",
                    [] {
                        THostileZip z = TwoEntries();
                        // The directory starts at the first central signature, so one byte more
                        // points at its second letter and no header can be read there.
                        z.EndOffset = static_cast<uint32_t>(Built(TwoEntries()).find("PK\x01\x02") + 1);
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "directory offset past the end",
                    [] {
                        THostileZip z = TwoEntries();
                        // Far beyond the file, yet still positive as a signed 32-bit number, so a
                        // check for negative offsets would not catch it.
                        z.EndOffset = 0x7FFFFFF0;
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "directory size 4 GiB",
                    [] {
                        THostileZip z = TwoEntries();
                        // Not the zip64 mark, which is 0xFFFFFFFF, so it counts as a plain size.
                        // Added to an offset in 32 bits it wraps: the end would land 16 bytes
                        // before the start.
                        z.EndSize = 0xFFFFFFF0;
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "comment length beyond the file",
                    [] {
                        THostileZip z = TwoEntries();
                        z.Comment = "note";
                        // The record claims 60000 bytes of comment where 4 follow. A search that
                        // accepts an end record only when its comment ends exactly at the end of
                        // the file finds none.
                        z.EndCommentLength = 60000;
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "a second end record in the comment pointing at nothing",
                    [] {
                        THostileZip z = TwoEntries();
                        // The comment is a complete 22-byte end record that ends with the file, so
                        // a search from the back meets it before the real one. It claims 5 entries
                        // in 1000 bytes at offset 2, where no central header stands.
                        z.Comment =
                            "PK\x05\x06" + Le16(0) + Le16(0) + Le16(5) + Le16(5) + Le32(1000) + Le32(2) + Le16(0);
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5",
                    "prefix with offsets kept right (self-extractor)",
                    [] {
                        THostileZip z = TwoEntries();
                        // The archive starts 300 bytes into the file and its offsets count from
                        // the file's start, so a.txt's header is at 300, not 0. Correcting the
                        // offsets for the prefix once more would miss it.
                        z.Prefix = std::string(300, '\x90');
                        return z.Build();
                    },
                    TExpect::Sound,
                    {"a.txt", "b.txt"},
                    {A, B}},
        THostileRow{"I5", "junk after the end record",
                    [] {
                        THostileZip z = TwoEntries();
                        // The end record declares no comment, so these 13 bytes belong to nothing
                        // and the record no longer ends with the file.
                        z.Suffix = "trailing junk";
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "zip64 count 2^64-1 in a tiny file",
                    [] {
                        THostileZip z = TwoEntries();
                        // A first build without zip64 records gives the true positions. They hold
                        // for the second build too, because the added records go in after the
                        // directory.
                        const std::string plain = z.Build();
                        const size_t cd = plain.find("PK\x01\x02");
                        const size_t cdSize = plain.rfind("PK\x05\x06") - cd;
                        // The size and offset are true and the count alone lies. Each central
                        // header takes at least 46 bytes, and 2^64-1 times 46 wraps in 64 bits, so
                        // a reader can neither multiply the count nor reserve memory by it.
                        z.BeforeEnd = Zip64Records(UINT64_MAX, cdSize, cd, plain.rfind("PK\x05\x06"));
                        // These two marks in the classic end record send the reader to the zip64
                        // values; without them the false count would not be looked at.
                        z.EndCount = 0xFFFF;
                        z.EndOffset = 0xFFFFFFFF;
                        return z.Build();
                    },
                    TExpect::Either},
        THostileRow{"I5", "multi-disk end record",
                    [] {
                        THostileZip z = TwoEntries();
                        // A disk number other than 0 says that the archive is one part of a set,
                        // although the whole of it is here.
                        z.EndDisk = 1;
                        return z.Build();
                    },
                    TExpect::Either}));

// A Unicode Path block (version 1) whose checksum is over `stored`, naming `name` ("ræ.txt").
std::string UnicodePathBlock(const std::string& stored, const std::string& name = "r\xC3\xA6.txt")
{
    // The size covers one version byte, four checksum bytes and the name: for the default name of
    // 7 bytes it is 12. The checksum ties the block to the name stored in the header, so that a
    // block left behind by a rename can be told apart.
    return Le16(0x7075) + Le16(static_cast<uint32_t>(5 + name.size())) + "\x01" + Le32(Crc32(stored)) + name;
}

// --- I6: local and central headers disagree ---
class I6HeadersDisagree : public HostileTable
{
};
TEST_P(I6HeadersDisagree, Verdict) { CheckHostileRow(GetParam()); }
// `edit` is pasted as a statement that can use z and e, which is b.txt's entry. An edit with
// commas between assignments needs parentheses, or the preprocessor splits it. The verdict and the
// braced lists come through __VA_ARGS__ for the same reason. The cast of e to void keeps rows that
// change z.Entries[0] free of an unused-variable warning.
#define I6_ROW(label, edit, ...)                                                                                       \
    THostileRow                                                                                                        \
    {                                                                                                                  \
        "I6", label,                                                                                                   \
            [] {                                                                                                       \
                THostileZip z = TwoEntries();                                                                          \
                THostileEntry& e = z.Entries[1];                                                                       \
                (void)e;                                                                                               \
                edit;                                                                                                  \
                return z.Build();                                                                                      \
            },                                                                                                         \
            __VA_ARGS__                                                                                                \
    }
// Fields that start with L go to the local header and those with C to the central one, so a row
// can make one side lie. Flag 8 says that the checksum and sizes follow the data in a PK\x07\x08
// record: zero local values are then in order, as are the right ones, but a wrong checksum is
// damage. Offset 40 falls in a.txt's data, which runs from 35 to 53.
INSTANTIATE_TEST_SUITE_P(
    Rows, I6HeadersDisagree,
    testing::Values(
        // unzip -t: "mismatching "local" filename", exit 1
        I6_ROW("local name differs", e.LName = "other.txt", TExpect::Damaged),
        I6_ROW("local name longer", e.LName = "a-much-longer-local-name.txt", TExpect::Damaged),
        I6_ROW("local name differs in case", e.LName = "B.txt", TExpect::Damaged),
        I6_ROW("local name one bit off", e.LName = "b.txu", TExpect::Damaged),
        // "r\x91.txt" is "ræ.txt" in the OEM code page, with its Unicode Path block
        I6_ROW("Unicode Path block in both headers", (e.Name = "r\x91.txt", e.Extra = UnicodePathBlock("r\x91.txt")),
               TExpect::Sound, {"a.txt", "r\xC3\xA6.txt"}, {A, B}),
        I6_ROW("Unicode Path block lost from the central header",
               (e.Name = "r\x91.txt", e.LExtra = UnicodePathBlock("r\x91.txt")), TExpect::Damaged),
        I6_ROW("Unicode Path block lost from the local header",
               (e.Name = "r\x91.txt", e.CExtra = UnicodePathBlock("r\x91.txt")), TExpect::Damaged),
        I6_ROW("Unicode Path block names another file",
               (e.Name = "r\x91.txt", e.Extra = UnicodePathBlock("r\x91.txt", "rx.txt")), TExpect::Sound,
               {"a.txt", "rx.txt"}, {A, B}),
        I6_ROW("central Unicode Path block names another file",
               (e.Name = "r\x91.txt", e.LExtra = UnicodePathBlock("r\x91.txt"),
                e.CExtra = UnicodePathBlock("r\x91.txt", "rx.txt")),
               TExpect::Damaged),
        // as some tools write them: the local block's checksum is over the central header's name
        I6_ROW("local block checksummed over the central name",
               (e.Name = "r\x91.txt", e.LName = "r_.txt", e.Extra = UnicodePathBlock("r\x91.txt")), TExpect::Sound,
               {"a.txt", "r\xC3\xA6.txt"}, {A, B}),
        // unzip -t: "ucsize 3001 <> csize 22 for STORED entry", "bad CRC", "invalid compressed data to
        // inflate"; 7zz t: "Headers Error". unzip takes a local size one larger (it inflates to the end
        // of the stream); 7zz refuses that too.
        I6_ROW("local method stored", e.LMethod = 0, TExpect::Damaged),
        I6_ROW("local method deflate over stored data", z.Entries[0].LMethod = 8, TExpect::Damaged),
        I6_ROW("local CRC wrong", e.LCrc = 0x12345678, TExpect::Damaged),
        I6_ROW("local CRC off by one bit", e.LCrc = Crc32(B) ^ 1, TExpect::Damaged),
        I6_ROW("local sizes zero", (e.LCompressed = 0, e.LUncompressed = 0), TExpect::Damaged),
        I6_ROW("local compressed size one larger", e.LCompressed = static_cast<uint32_t>(RawDeflate(B).size()) + 1,
               TExpect::Damaged),
        I6_ROW("local compressed size one smaller", e.LCompressed = static_cast<uint32_t>(RawDeflate(B).size()) - 1,
               TExpect::Damaged),
        I6_ROW("local uncompressed size one larger", e.LUncompressed = static_cast<uint32_t>(B.size()) + 1,
               TExpect::Damaged),
        I6_ROW("stored: local sizes larger", (z.Entries[0].LCompressed = 40, z.Entries[0].LUncompressed = 40),
               TExpect::Damaged),
        I6_ROW("data descriptor (flag 3) with a wrong local CRC given",
               (e.Flags = 8, e.LCrc = 0x12345678, e.LCompressed = 0, e.LUncompressed = 0,
                e.AfterData = "PK\x07\x08" + Le32(Crc32(B)) + Le32(static_cast<uint32_t>(RawDeflate(B).size())) +
                              Le32(static_cast<uint32_t>(B.size())),
                (void)0),
               TExpect::Damaged),
        I6_ROW("data descriptor (flag 3) with the right local values given",
               (e.Flags = 8,
                e.AfterData = "PK\x07\x08" + Le32(Crc32(B)) + Le32(static_cast<uint32_t>(RawDeflate(B).size())) +
                              Le32(static_cast<uint32_t>(B.size())),
                (void)0),
               TExpect::Sound, {"a.txt", "b.txt"}, {A, B}),
        I6_ROW("central CRC wrong", e.CCrc = 0x12345678, TExpect::Damaged),
        I6_ROW("central CRC off by one bit", e.CCrc = Crc32(B) ^ 1, TExpect::Damaged),
        I6_ROW("central method stored", e.CMethod = 0, TExpect::Damaged),
        I6_ROW("central method deflate over stored data", z.Entries[0].CMethod = 8, TExpect::Damaged),
        I6_ROW("central uncompressed size smaller", e.CUncompressed = 100, TExpect::Damaged),
        I6_ROW("central uncompressed size larger", e.CUncompressed = 5000, TExpect::Damaged),
        I6_ROW("stored: central uncompressed size larger", z.Entries[0].CUncompressed = 1000, TExpect::Damaged),
        I6_ROW("stored: central compressed size larger", z.Entries[0].CCompressed = 40, TExpect::Damaged),
        I6_ROW("stored: central compressed size smaller", z.Entries[0].CCompressed = 5, TExpect::Damaged),
        I6_ROW("central compressed size past the end", e.CCompressed = 0x7FFFFFFF, TExpect::Damaged),
        I6_ROW("central offset into the other entry's data", e.COffset = 40, TExpect::Damaged),
        I6_ROW("data descriptor (flag 3) with zero local sizes",
               (e.Flags = 8, e.LCrc = 0, e.LCompressed = 0, e.LUncompressed = 0,
                e.AfterData = "PK\x07\x08" + Le32(Crc32(B)) + Le32(static_cast<uint32_t>(RawDeflate(B).size())) +
                              Le32(static_cast<uint32_t>(B.size())),
                (void)0),
               TExpect::Sound, {"a.txt", "b.txt"}, {A, B})));

// --- I7: extra fields ---
class I7ExtraFields : public HostileTable
{
};
TEST_P(I7ExtraFields, Verdict) { CheckHostileRow(GetParam()); }
// `extra` is evaluated inside the lambda, when the archive is built, and applies to b.txt alone;
// a.txt stays plain. The verdict and its lists follow as further arguments.
#define I7_ROW(label, extra, ...)                                                                                      \
    THostileRow                                                                                                        \
    {                                                                                                                  \
        "I7", label,                                                                                                   \
            [] {                                                                                                       \
                THostileZip z = TwoEntries();                                                                          \
                z.Entries[1].Extra = extra;                                                                            \
                return z.Build();                                                                                      \
            },                                                                                                         \
            __VA_ARGS__                                                                                                \
    }
// A block is a 2-byte id, a 2-byte size and that many bytes. Id 0x5455 claims 200 bytes where 5
// remain. A zip64 block without fields is sound, since no 32-bit field here holds the mark that
// asks for one, and 4 bytes are too few for a 64-bit value. The path with a slash has a true
// checksum, so its name is the sole thing wrong with it. The stray bytes give their length because
// a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, I7ExtraFields,
    testing::Values(
        I7_ROW("zero-length block (jar)", Le16(0xCAFE) + Le16(0), TExpect::Sound, {"a.txt", "b.txt"}, {A, B}),
        I7_ROW("unknown id with padding", Le16(0xD935) + Le16(6) + std::string(6, '\0'), TExpect::Sound,
               {"a.txt", "b.txt"}, {A, B}),
        I7_ROW("block longer than what remains", Le16(0x5455) + Le16(200) + "abcde", TExpect::Either),
        I7_ROW("three stray bytes", std::string("\x01\x00\x08", 3), TExpect::Either),
        I7_ROW("zip64 block with no fields", Le16(0x0001) + Le16(0), TExpect::Sound, {"a.txt", "b.txt"}, {A, B}),
        I7_ROW("zip64 block of 4 bytes", Le16(0x0001) + Le16(4) + Le32(7), TExpect::Either),
        I7_ROW("zip64 block twice", Le16(0x0001) + Le16(0) + Le16(0x0001) + Le16(0), TExpect::Either),
        I7_ROW("unicode path with a bad CRC", Le16(0x7075) + Le16(5 + 5) + "\x01" + Le32(1) + "x.txt", TExpect::Either),
        I7_ROW("unicode path with invalid UTF-8 and a slash",
               Le16(0x7075) + Le16(5 + 9) + "\x01" + Le32(Crc32("b.txt")) + "../\xff\xfe.txt", TExpect::Either),
        I7_ROW("unicode path block too short", Le16(0x7075) + Le16(2) + "\x01\x00", TExpect::Either)));

// --- I8: zip64 edges (sizes and offsets through the zip64 block of a tiny file) ---
class I8Zip64Edges : public HostileTable
{
};
TEST_P(I8Zip64Edges, Verdict) { CheckHostileRow(GetParam()); }
// Setting all three 32-bit fields to 0xFFFFFFFF makes the reader take the values from the zip64
// block. The block holds them in fixed order, uncompressed size, compressed size and offset, 8
// bytes each and so 24 in all. Only the central header is changed; b.txt's local header keeps the
// true values.
#define I8_ROW(label, usize, csize, offset, expect)                                                                    \
    THostileRow                                                                                                        \
    {                                                                                                                  \
        "I8", label,                                                                                                   \
            [] {                                                                                                       \
                THostileZip z = TwoEntries();                                                                          \
                THostileEntry& e = z.Entries[1];                                                                       \
                e.CUncompressed = 0xFFFFFFFF;                                                                          \
                e.CCompressed = 0xFFFFFFFF;                                                                            \
                e.COffset = 0xFFFFFFFF;                                                                                \
                e.CExtra = Le16(0x0001) + Le16(24) + Le64(usize) + Le64(csize) + Le64(offset);                         \
                return z.Build();                                                                                      \
            },                                                                                                         \
            expect, {"a.txt", "b.txt"},                                                                                \
        {                                                                                                              \
            A, B                                                                                                       \
        }                                                                                                              \
    }
// A local header has 30 fixed bytes, then comes the name "a.txt" with 5 and the content A with 18,
// so b.txt's header starts at 53. The sum holds as long as a.txt is stored and has no extra field.
const uint64_t BOffset = 30 + 5 + 18; // after a.txt's header and data
// Computed at start-up from B, which must therefore be defined above it in this file.
const uint64_t BDeflated = RawDeflate(B).size();
// The first row shows that the zip64 detour itself is sound, so the others fail for their value.
// In the wrapping row the offset is 73 and the size 2^64-11: their sum wraps to 62, inside the
// file, and a check of the plain sum would pass. An offset of 4G cut to 32 bits becomes 0, a.txt's
// header, and 2^63 turns negative in a signed 64-bit number.
INSTANTIATE_TEST_SUITE_P(
    Rows, I8Zip64Edges,
    testing::Values(I8_ROW("true values through the zip64 block", B.size(), BDeflated, BOffset, TExpect::Sound),
                    I8_ROW("uncompressed 4G-1", 0xFFFFFFFFull, BDeflated, BOffset, TExpect::Damaged),
                    I8_ROW("uncompressed 4G", 0x100000000ull, BDeflated, BOffset, TExpect::Damaged),
                    I8_ROW("uncompressed 2^64-1", UINT64_MAX, BDeflated, BOffset, TExpect::Damaged),
                    I8_ROW("compressed 2^64-1", B.size(), UINT64_MAX, BOffset, TExpect::Damaged),
                    I8_ROW("offset exactly 4G", B.size(), BDeflated, 0x100000000ull, TExpect::Damaged),
                    I8_ROW("offset plus size wrapping 2^64", B.size(), UINT64_MAX - 10, BOffset + 20, TExpect::Damaged),
                    I8_ROW("offset 2^63", B.size(), BDeflated, 0x8000000000000000ull, TExpect::Damaged)));

// --- I9: overlap and ratio bombs, and the legitimate layouts that must not be taken for one ---
class I9Bombs : public HostileTable
{
};
TEST_P(I9Bombs, Verdict) { CheckHostileRow(GetParam()); }
// Entry q's local header and data sit inside entry p's stored data (Fifield's quoted overlap).
std::string QuotedOverlap()
{
    const std::string inner = std::string(20000, 'z');
    const std::string innerDeflated = RawDeflate(inner);
    // A local header written by hand: method 8, the true checksum and sizes, a name of 5 bytes and
    // no extra field. Read by itself, q is a valid entry.
    const std::string innerLocal = "PK\x03\x04" + Le16(20) + Le16(0) + Le16(8) + Le32(0x50210000) + Le32(Crc32(inner)) +
                                   Le32(static_cast<uint32_t>(innerDeflated.size())) +
                                   Le32(static_cast<uint32_t>(inner.size())) + Le16(5) + Le16(0) + "q.txt" +
                                   innerDeflated;
    THostileZip z;
    // p is stored, so its data holds q's header and stream unchanged, and p's own checksum and
    // sizes are right. Neither entry is wrong alone; the overlap shows when their ranges are
    // compared.
    z.Entries.push_back(Entry("p.txt", "head" + innerLocal));
    THostileEntry q = Entry("q.txt", inner, true);
    q.LocalHeader = false;
    // q gets no local header of its own. Its central header points into p: 30 bytes of p's header,
    // 5 of its name and 4 of "head" make 39. A longer name or lead-in for p must change this sum.
    q.COffset = 30 + 5 + 4;
    z.Entries.push_back(q);
    return z.Build();
}
// Three central entries, one local entry: the second and third point at a.txt's header.
std::string FullOverlapNamed(const char* second, const char* third)
{
    THostileZip z;
    const std::string big(1 << 20, 'x');
    z.Entries.push_back(Entry("a.txt", big, true));
    for (const char* name : {second, third}) {
        // Built from the same content as a.txt, so the checksum, method and sizes in the central
        // header agree with the local header it shares. Offset 0 is a.txt's header at the start of
        // the file. One compressed stream thus stands for three files of 1 MiB each.
        THostileEntry e = Entry(name, big, true);
        e.LocalHeader = false;
        e.COffset = 0;
        z.Entries.push_back(e);
    }
    return z.Build();
}
std::string FullOverlap() { return FullOverlapNamed("b.txt", "c.txt"); }
// With b.txt and c.txt the shared local header also disagrees about the name. Here all three names
// match, so a comparison of names finds nothing and the shared offset is what is left to notice.
std::string FullOverlapSameNames() { return FullOverlapNamed("a.txt", "a.txt"); }
std::string DataIntoCentralDirectory()
{
    THostileZip z = TwoEntries();
    // b.txt is the last entry, so 30 bytes more than its data reach into the central directory
    // that follows. The local header still gives the true size.
    z.Entries[1].CCompressed = static_cast<uint32_t>(RawDeflate(B).size() + 30);
    return z.Build();
}
std::string StoredSize4GMinus1()
{
    THostileZip z = TwoEntries();
    // a.txt has 18 stored bytes and no zip64 block, so the mark value has nothing to stand for. As
    // a plain size it must not lead to a 4 GiB buffer or a read past the data.
    z.Entries[0].CUncompressed = 0xFFFFFFFF;
    return z.Build();
}
std::string TopRatioZeros()
{
    THostileZip z;
    // Deflate shrinks at most about 1032 to 1, so 2 MiB of zeros take roughly 2 KiB. A limit on
    // the ratio set below what the format itself can reach would refuse this honest file.
    z.Entries.push_back(Entry("zeros.bin", std::string(2 << 20, '\0'), true));
    return z.Build();
}
std::string CentralDirectoryFirst()
{
    THostileZip z = TwoEntries();
    // The entries' data then lies behind the directory. A rule that all data must end before the
    // directory starts would take this layout for an overlap.
    z.CentralFirst = true;
    return z.Build();
}
std::string StoredArchiveInside()
{
    THostileZip z;
    // The stored inner archive brings its own local headers, directory and end record into the
    // outer file. A reader that looks for signatures from the front would come upon these before
    // the outer directory.
    z.Entries.push_back(Entry("inner.zip", Built(TwoEntries())));
    z.Entries.push_back(Entry("c.txt", "c\n"));
    return z.Build();
}
// The overlaps come first, then sizes that lie, then three layouts that look odd but must be read
// in full. In the last row the expected names are in alphabetical order, c.txt before inner.zip,
// although the archive holds inner.zip first.
INSTANTIATE_TEST_SUITE_P(
    Rows, I9Bombs,
    testing::Values(THostileRow{"I9", "full overlap: three names, one local entry", FullOverlap, TExpect::Either},
                    THostileRow{"I9", "full overlap with identical names", FullOverlapSameNames, TExpect::Either},
                    THostileRow{"I9", "quoted overlap", QuotedOverlap, TExpect::Damaged},
                    THostileRow{"I9", "entry data running into the central directory", DataIntoCentralDirectory,
                                TExpect::Damaged},
                    THostileRow{"I9", "stored entry whose declared size is 4G-1", StoredSize4GMinus1, TExpect::Damaged},
                    THostileRow{"I9",
                                "deflate at the top ratio (2 MiB of zeros) is legitimate",
                                TopRatioZeros,
                                TExpect::Sound,
                                {"zeros.bin"},
                                {std::string(2 << 20, '\0')}},
                    THostileRow{"I9",
                                "central directory first (omni.ja) is legitimate",
                                CentralDirectoryFirst,
                                TExpect::Sound,
                                {"a.txt", "b.txt"},
                                {A, B}},
                    THostileRow{"I9",
                                "a stored archive inside is extracted as a file",
                                StoredArchiveInside,
                                TExpect::Sound,
                                {"c.txt", "inner.zip"},
                                {"c\n", Built(TwoEntries())}}));

// --- I13: deflate and stored data damage ---
class I13StreamDamage : public HostileTable
{
};
TEST_P(I13StreamDamage, Verdict) { CheckHostileRow(GetParam()); }
// Turning Deflate off while Method is 8 puts d into the archive as it is, so `edit` can damage the
// stream itself. The checksum and uncompressed size are then set to those of the real B in both
// headers; they would otherwise describe the compressed bytes. d must go into Content after the
// edit, as that is a copy.
#define I13_ROW(label, edit, expect)                                                                                   \
    THostileRow                                                                                                        \
    {                                                                                                                  \
        "I13", label,                                                                                                  \
            [] {                                                                                                       \
                THostileZip z = TwoEntries();                                                                          \
                THostileEntry& e = z.Entries[1];                                                                       \
                e.Deflate = false;                                                                                     \
                e.Method = 8;                                                                                          \
                std::string d = RawDeflate(B);                                                                         \
                edit;                                                                                                  \
                e.Content = d;                                                                                         \
                e.CCrc = e.LCrc = Crc32(B);                                                                            \
                e.CUncompressed = e.LUncompressed = static_cast<uint32_t>(B.size());                                   \
                return z.Build();                                                                                      \
            },                                                                                                         \
            expect, {"a.txt", "b.txt"},                                                                                \
        {                                                                                                              \
            A, B                                                                                                       \
        }                                                                                                              \
    }
// The first row changes nothing and shows that the hand-set headers are sound. In the byte 0x07
// the lowest bit marks the last block and the next two are both 1, a block type that deflate
// reserves. Bytes after the end of the stream are not damage: the output already has its full 3001
// bytes and the right checksum, and neither the garbage nor the second stream may add to it.
INSTANTIATE_TEST_SUITE_P(
    Rows, I13StreamDamage,
    testing::Values(I13_ROW("intact stream", (void)d, TExpect::Sound),
                    I13_ROW("stream cut by one byte", d.pop_back(), TExpect::Damaged),
                    I13_ROW("stream cut in half", d.resize(d.size() / 2), TExpect::Damaged),
                    I13_ROW("first byte only", d.resize(1), TExpect::Damaged),
                    I13_ROW("empty stream", d.clear(), TExpect::Damaged),
                    I13_ROW("invalid block type", d[0] = static_cast<char>(0x07), TExpect::Damaged),
                    I13_ROW("garbage after the stream end", d += "GARBAGE", TExpect::Sound),
                    I13_ROW("a second stream after the first", d += RawDeflate("more"), TExpect::Sound),
                    I13_ROW("one bit flipped in the middle", d[d.size() / 2] ^= 0x10, TExpect::Damaged)));

// --- I15: entries this reader cannot handle ---
class I15Unsupported : public HostileTable
{
};
TEST_P(I15Unsupported, Verdict) { CheckHostileRow(GetParam()); }
// Both lists are empty here, since no row expects the archive to be read in full. The last
// argument is the message, and the rows that expect Damaged pass "" for it.
#define I15_ROW(label, edit, expect, message)                                                                          \
    THostileRow                                                                                                        \
    {                                                                                                                  \
        "I15", label,                                                                                                  \
            [] {                                                                                                       \
                THostileZip z = TwoEntries();                                                                          \
                THostileEntry& e = z.Entries[1];                                                                       \
                edit;                                                                                                  \
                return z.Build();                                                                                      \
            },                                                                                                         \
            expect, {}, {}, message                                                                                    \
    }
// Methods known by name and encryption get their own message; other methods read as damage.
const std::string Encrypted = package_texts::UnreadableEncryption;
// Puts the message together from the package's own texts, so a change of their wording needs no
// change here. The name must be spelled as the reader spells it, as in "PPMd".
std::string MethodMessage(const char* name)
{
    return std::string(package_texts::UnreadableMethodStart) + name + package_texts::UnreadableMethodEnd;
}
// Rows with a method of their own keep b.txt's deflated bytes, so a decoder for that method meets
// data that isn't its own. Method 99 counts as encryption and not as an unknown method. Flag 1
// marks an encrypted entry, and 0x41 adds bit 6 for strong encryption. Traditional encryption
// starts with a 12-byte header, so 5 bytes of data cannot hold it, yet the answer is still the
// encryption message and not damage.
INSTANTIATE_TEST_SUITE_P(Rows, I15Unsupported,
                         testing::Values( // Decoded here: deflated data under their numbers is damage.
                             I15_ROW("deflate64 (9)", e.Method = 9, TExpect::Damaged, ""),
                             I15_ROW("bzip2 (12)", e.Method = 12, TExpect::Damaged, ""),
                             I15_ROW("lzma (14)", e.Method = 14, TExpect::Damaged, ""),
                             I15_ROW("zstandard (93)", e.Method = 93, TExpect::Damaged, ""),
                             I15_ROW("xz (95)", e.Method = 95, TExpect::Damaged, ""),
                             I15_ROW("ppmd (98)", e.Method = 98, TExpect::Unreadable, MethodMessage("PPMd")),
                             I15_ROW("method 7", e.Method = 7, TExpect::Damaged, ""),
                             I15_ROW("WinZip AES (99)", e.Method = 99, TExpect::Unreadable, Encrypted),
                             I15_ROW("method 65535", e.Method = 0xFFFE, TExpect::Damaged, ""),
                             I15_ROW("traditional encryption", e.Flags = 1, TExpect::Unreadable, Encrypted),
                             I15_ROW("traditional encryption, 5 bytes of data",
                                     (e.Flags = 1, e.Deflate = false, e.Content = "12345", (void)0),
                                     TExpect::Unreadable, Encrypted),
                             I15_ROW("strong encryption flag", e.Flags = 0x41, TExpect::Unreadable, Encrypted)));

// --- I16: the directory rebuilt from the local headers ---
class I16Recovery : public HostileTable
{
};
TEST_P(I16Recovery, Verdict) { CheckHostileRow(GetParam()); }
// The central directory's first header is damaged, so the directory comes from the local headers.
std::string WithBrokenCentral(THostileZip z)
{
    std::string bytes = z.Build();
    const size_t cd = bytes.find("PK\x01\x02");
    // The third byte of the signature changes from 1 to X and the length stays the same, so the
    // offsets in the end record still point where they did.
    bytes[cd + 2] = 'X';
    return bytes;
}
INSTANTIATE_TEST_SUITE_P(Rows, I16Recovery,
                         testing::Values(THostileRow{"I16", "rebuilt from intact local headers",
                                                     [] { return WithBrokenCentral(TwoEntries()); }, TExpect::Either},
                                         THostileRow{"I16", "stored entry that holds a whole archive",
                                                     [] {
                                                         THostileZip z;
                                                         z.Entries.push_back(Entry("inner.zip", Built(TwoEntries())));
                                                         return WithBrokenCentral(z);
                                                     },
                                                     TExpect::Either},
                                         THostileRow{"I16", "data descriptor without sizes in the local header",
                                                     [] {
                                                         THostileZip z = TwoEntries();
                                                         THostileEntry& e = z.Entries[1];
                                                         // The same entry is Sound in I6, where the central
                                                         // directory supplies the sizes. Local headers alone
                                                         // give 0 for b.txt's length, so its end has to be
                                                         // found from the deflate stream or from the
                                                         // descriptor behind it.
                                                         e.Flags = 8;
                                                         e.LCrc = 0;
                                                         e.LCompressed = 0;
                                                         e.LUncompressed = 0;
                                                         e.AfterData =
                                                             "PK\x07\x08" + Le32(Crc32(B)) +
                                                             Le32(static_cast<uint32_t>(RawDeflate(B).size())) +
                                                             Le32(static_cast<uint32_t>(B.size()));
                                                         return WithBrokenCentral(z);
                                                     },
                                                     TExpect::Either},
                                         THostileRow{"I16", "two central entries pointing at one local header",
                                                     [] {
                                                         THostileZip z = TwoEntries();
                                                         // Here the directory keeps its signature and is
                                                         // wrong in one offset: b.txt's central header points
                                                         // at a.txt's local header, which differs in name,
                                                         // method, checksum and sizes. b.txt's own local
                                                         // header stays in the file with nothing pointing at
                                                         // it.
                                                         z.Entries[1].COffset = 0;
                                                         return z.Build();
                                                     },
                                                     TExpect::Either}));

} // namespace
