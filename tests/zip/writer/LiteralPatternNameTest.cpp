// LiteralPatternNameTest.cpp -- a file whose name holds pattern characters is packed as itself.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "zip/writer/TZip.h"

using namespace testing_support;

namespace {

struct TLiteralCase
{
    const char* item;
    std::vector<std::string> entries; // sorted
};

std::ostream& operator<<(std::ostream& os, const TLiteralCase& c) { return os << c.item; }

class LiteralPatternName : public testing::TestWithParam<TLiteralCase>
{
};

TEST_P(LiteralPatternName, PacksTheFileOrExpandsThePattern)
{
    TTempDir dir;
    dir.Write("*.txt", "literal");
    dir.Write("a.txt", "a");
    dir.Write("b.txt", "b");
    const std::string archive = dir / "out.zip";
    {
        TZip zip;
        zip.SetZipName(archive);
        zip.SetFilesList({dir / GetParam().item});
        zip.Zip();
    }
    TUnZip reader;
    reader.SetZipName(archive);
    reader.ReadZip();
    std::vector<std::string> names;
    for (int i = 0; i < reader.Count(); ++i) {
        names.push_back(reader.Filename(i));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().entries);
}

const TLiteralCase LiteralCases[] = {
    {"*.txt", {"*.txt"}},                   // an existing file: itself only
    {"?.txt", {"*.txt", "a.txt", "b.txt"}}, // no such file: the pattern, as ever
};
INSTANTIATE_TEST_SUITE_P(Items, LiteralPatternName, testing::ValuesIn(LiteralCases));

} // namespace
