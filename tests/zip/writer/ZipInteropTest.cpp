// ZipInteropTest.cpp -- archives written by TZip, checked field by field and by unzip, 7zz and Python.
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

#include "WriterTestSupport.h"
#include "support/TestSupport.h"

using namespace testing_support;
using namespace writer_test;

namespace {

// The text comes from a xorshift generator with a fixed seed, so a given size yields the same
// bytes on each run, and a shorter text is a prefix of a longer one. The seed must not be zero,
// since the shifts would then keep it zero and repeat one word.
std::string TextOf(size_t size)
{
    static const char* words[] = {"arkiv ", "zerva ", "larkot ", "the ", "quick ", "brown ", "fox\n",
                                  "jumps ", "over ",  "lazy ",   "dog ", "2024 ",  "skole ", "passord\n"};
    std::string text;
    text.reserve(size);
    uint64_t x = 88172645463325252ull;
    while (text.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        text += words[x % 14];
    }
    // The loop stops at or past the size, so the last word may be cut.
    text.resize(size);
    return text;
}

struct TSource
{
    std::string name;
    // Called in the test body, so the large sources are not built while the table is initialised.
    std::function<std::string()> content;
    bool readOnly = false;
};

struct TInteropCase
{
    const char* label;
    std::vector<TSource> sources;
    int packLevel = 6;
    // Expected of the first entry; -1 where the row does not care.
    int method = 8;
    // Method and flags are compared with every entry of the row, so its sources must share them;
    // the fields below are checked on the first entry only.
    int flags = 0;
    // High byte the host system, low byte the version: 0x0B2D is system 11 with version 45.
    int madeBy = 0x002D;
    long long compressedSize = -1;
    uint32_t externalAttr = 0x20;
    // Left empty, the stored name bytes are not compared.
    std::string rawNameHex = "";
};

std::ostream& operator<<(std::ostream& out, const TInteropCase& c) { return out << c.label; }

// Rows are positional, so a field can be set only when those before it are given too. In the CP850
// row, å is the single byte 86, where UTF-8 would take c3 a5.
const TInteropCase InteropCases[] = {
    {"empty file is deflated to 2 bytes", {{"empty.txt", [] { return std::string(); }}}, 6, 8, 0, 0x2D, 2},
    {"one byte", {{"one.bin", [] { return std::string("x"); }}}},
    {"incompressible data stays deflated",
     {{"random.bin", [] { return RandomBytes(1 << 20, 7); }}, {"b.txt", [] { return TextOf(1000); }}}},
    {"20 MiB of text", {{"text.txt", [] { return TextOf(20 << 20); }}}},
    {"pack level 0 stores with the fast flag",
     {{"a.txt", [] { return TextOf(100000); }}, {"b.bin", [] { return RandomBytes(5000, 1); }}},
     0,
     0,
     4},
    {"pack level 9 sets the maximum flag", {{"a.txt", [] { return TextOf(100000); }}}, 9, 8, 2},
    {"Norwegian letters are stored in CP850",
     {{"blåbær-Øl.txt", [] { return TextOf(300); }}},
     6,
     8,
     0,
     0x2D,
     -1,
     0x20,
     "626c866291722d9d6c2e747874"},
    {"a name outside windows-1252 is stored in UTF-8",
     {{"Ωmega-日本.txt", [] { return TextOf(300); }}},
     6,
     8,
     0x800,
     0x0B2D,
     -1,
     0x20,
     "cea96d6567612de697a5e69cac2e747874"},
    {"a read-only source keeps its attribute", {{"ro.txt", [] { return TextOf(300); }, true}}, 6, 8, 0, 0x2D, -1, 0x21},
};

class ZipInteropTest : public testing::TestWithParam<TInteropCase>
{
};

TEST_P(ZipInteropTest, PeersAcceptAndExtractTheSameBytes)
{
    const TInteropCase& c = GetParam();
    TTempDir dir;
    std::vector<std::string> files;
    std::map<std::string, std::string> expected;
    // Keyed by name, so names within a row must be unique.
    std::map<std::string, std::string> contents;
    for (const TSource& s : c.sources) {
        const std::string content = s.content();
        files.push_back(dir.Write("src/" + s.name, content));
        if (s.readOnly) {
            // Must follow the write and precede zipping, as the writer takes the attribute from
            // the file on disk.
            chmod(files.back().c_str(), 0444);
        }
        expected[s.name] = Sha256Hex(content);
        contents[s.name] = content;
    }
    const std::string archive = dir / "out.zip";
    ASSERT_EQ(ZipFiles(archive, files, [&](TZip& zip) { zip.SetPackLevel(c.packLevel); }),
              static_cast<int>(files.size()));

    const std::vector<TEntryDump> entries = DumpEntries(archive);
    // Stops the test on a mismatch, because the loop indexes the sources by entry number.
    ASSERT_EQ(entries.size(), files.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntryDump& e = entries[i];
        SCOPED_TRACE(e.Name);
        EXPECT_EQ(e.Name, c.sources[i].name);
        EXPECT_EQ(e.Size, contents[e.Name].size());
        EXPECT_EQ(e.Method, static_cast<unsigned>(c.method));
        EXPECT_EQ(e.Flags, static_cast<unsigned>(c.flags));
        if (c.method == 0) {
            EXPECT_EQ(e.CompressedSize, e.Size);
        }
        if (i == 0) {
            EXPECT_EQ(e.MadeBy, static_cast<unsigned>(c.madeBy));
            EXPECT_EQ(e.Needed, 20u);
            EXPECT_EQ(e.ExternalAttr, c.externalAttr);
            if (c.compressedSize >= 0) {
                EXPECT_EQ(e.CompressedSize, static_cast<uint64_t>(c.compressedSize));
            }
            if (!c.rawNameHex.empty()) {
                EXPECT_EQ(e.RawNameHex, c.rawNameHex);
            }
        }
        if (e.Name == "random.bin") {
            // Deflate can only wrap random bytes in stored blocks, whose headers make the result
            // slightly larger than the source.
            EXPECT_GT(e.CompressedSize, e.Size); // no fallback to storing
        }
    }
    ExpectPeersAccept(archive, expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, ZipInteropTest, testing::ValuesIn(InteropCases));

} // namespace
