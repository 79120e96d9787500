// ExpandFilesListTest.cpp -- the writer's file list expansion on a small real folder tree.
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

#include "platform/FileAttributes.h"
#include "support/TestSupport.h"
#include "zip/io/ExpandFilesList.h"
#include "zip/io/MatchesPatternList.h"

using testing_support::TTempDir;

namespace {

// Items and expected results name files relative to the tree; "@" stands for the tree's folder.
struct TExpandCase
{
    const char* name;
    // An item may begin with | to search one folder only or with > to search subfolders as well;
    // without either, the recurse field decides.
    std::vector<std::string> items;
    std::vector<std::string> expected; // in order; pattern matches are compared as a set after the plain ones
    // Sum of the sizes of the expected files, as written in SetUp; folder items add nothing.
    uint64_t expectedBytes;
    bool includeHidden = false;
    std::vector<std::string> exclude = {};
    bool recurse = false;
    bool addDirEntries = false;
    bool rootDirIsTree = false;
    // The default holds the whole list to its order, 0 compares everything as a set, and 1 fixes
    // just the first item.
    size_t plainCount = SIZE_MAX; // how many leading expected items keep their exact order
};

// googletest prints the parameter through this, so a failure shows the case's name instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const TExpandCase& c) { return out << c.name; }

// In the case of a pattern beside a plain item, b.txt is expected twice, once for itself and once
// for the match: duplicates stay in the list and count twice, 5 + 3 + 5 + 4 = 17. The recurse flag
// is on there, yet the leading | keeps sub/c.txt out. The search with > adds that file's 11 bytes
// to the 12 at the top, giving 23.
const TExpandCase ExpandCases[] = {
    {"one plain file", {"@/a.txt"}, {"@/a.txt"}, 3},
    {"hidden file named on its own is kept", {"@/.hidden"}, {"@/.hidden"}, 7},
    {"hidden file found by a pattern dropped by default", {"|@/.hid*"}, {}, 0},
    {"hidden file kept when hidden files are included", {"@/.hidden"}, {"@/.hidden"}, 7, true},
    {"read-only file kept", {"@/ro.txt"}, {"@/ro.txt"}, 4},
    {"missing file between two", {"@/a.txt", "@/missing.txt", "@/b.txt"}, {"@/a.txt", "@/b.txt"}, 8},
    {"empty item dropped", {"", "@/a.txt"}, {"@/a.txt"}, 3},
    {"exclude list ignores case", {"@/a.txt", "@/X.TMP"}, {"@/a.txt"}, 3, false, {"*.tmp"}},
    {"exclude pattern with folder matches whole path", {"@/a.txt", "@/sub/c.txt"}, {"@/a.txt"}, 3, false, {"*/sub/*"}},
    {"folder item kept as given", {"@/sub/", "@/a.txt"}, {"@/sub/", "@/a.txt"}, 3},
    {"folder without slash stays", {"@/sub"}, {"@/sub"}, 0},
    {"bare name gets the root folder", {"a.txt"}, {"@/a.txt"}, 3, false, {}, false, false, true},
    {"pattern after plain items, no subfolders with |",
     {"|@/*.txt", "@/b.txt"},
     {"@/b.txt", "@/a.txt", "@/b.txt", "@/ro.txt"},
     17,
     false,
     {},
     true,
     false,
     false,
     1},
    {"pattern with > searches subfolders",
     {">@/*.txt"},
     {"@/a.txt", "@/b.txt", "@/ro.txt", "@/sub/c.txt"},
     23,
     false,
     {},
     false,
     false,
     false,
     0},
    {"recurse setting decides without a lead character",
     {"@/*.txt"},
     {"@/a.txt", "@/b.txt", "@/ro.txt", "@/sub/c.txt"},
     23,
     false,
     {},
     true,
     false,
     false,
     0},
    {"folders of a search become items on request", {">@/sub*"}, {"@/sub/"}, 0, false, {}, false, true, false, 0},
    {"star-dot-star is every file",
     {"|@/sub/*.*"},
     {"@/sub/c.txt", "@/sub/noext"},
     13,
     false,
     {},
     false,
     false,
     false,
     0},
    {"pattern search drops excluded and hidden files",
     {"|@/*"},
     {"@/a.txt", "@/b.txt", "@/ro.txt"},
     12,
     false,
     {"*.tmp"},
     false,
     false,
     false,
     0},
    {"pattern in a missing folder yields nothing", {"@/nowhere/*.txt", "@/a.txt"}, {"@/a.txt"}, 3},
};

class ExpandFilesListTest : public testing::TestWithParam<TExpandCase>
{
protected:
    void SetUp() override
    {
        // The length of each content is what expectedBytes adds up: 3, 5, 7, 4, 2, 11 and 2 bytes
        // in the order written. Changing a text or adding a file here means going through the
        // table's sums and pattern results again.
        FTree.Write("a.txt", "aaa");
        FTree.Write("b.txt", "bbbbb");
        FTree.Write(".hidden", "hhhhhhh");
        chmod(FTree.Write("ro.txt", "rrrr").c_str(), 0444);
        FTree.Write("X.TMP", "xx");
        FTree.Write("sub/c.txt", "ccccccccccc");
        FTree.Write("sub/noext", "nn");
    }

    // Only the first @ is replaced and what precedes it stays, so a leading | or > survives in
    // front of the folder's path. Items without @, such as the empty one and the bare a.txt, pass
    // through unchanged.
    std::string Resolve(const std::string& item) const
    {
        std::string out = item;
        if (out.find('@') != std::string::npos) {
            out.replace(out.find('@'), 1, FTree.Path());
        }
        return out;
    }

    TTempDir FTree;
};

TEST_P(ExpandFilesListTest, GivesTheFilesToAdd)
{
    const TExpandCase& c = GetParam();
    TExpandSettings settings;
    settings.SearchMask.SetIncludeHiddenFiles(c.includeHidden);
    settings.ExcludeList = c.exclude;
    settings.Recurse = c.recurse;
    settings.AddDirEntriesOnRecurse = c.addDirEntries;
    // Set for the bare name alone, which has no folder of its own and takes this one.
    if (c.rootDirIsTree) {
        settings.RootDir = FTree.Path();
    }
    std::vector<std::string> files;
    for (const std::string& item : c.items) {
        files.push_back(Resolve(item));
    }
    std::vector<std::string> expected;
    for (const std::string& item : c.expected) {
        expected.push_back(Resolve(item));
    }

    // No case expects -1 files or 99 bytes, so a result left unset shows up as a failure.
    int numFiles = -1;
    uint64_t totalBytes = 99;
    // The list is both input and output: the items are replaced by the files found.
    ExpandFilesList(files, settings, numFiles, totalBytes);

    EXPECT_EQ(numFiles, static_cast<int>(expected.size()));
    EXPECT_EQ(totalBytes, c.expectedBytes);
    // A search yields files in the folder listing's order, which the file system decides.
    const size_t ordered = std::min(c.plainCount, expected.size());
    // This has to stop the test before the sorting, because a list shorter than the ordered part
    // would put the start of the sort past its end.
    ASSERT_EQ(files.size(), expected.size());
    // Both tails are sorted the same way, so they compare as sets that still count duplicates; the
    // leading items keep their order and are checked against it.
    std::sort(files.begin() + static_cast<long>(ordered), files.end());
    std::sort(expected.begin() + static_cast<long>(ordered), expected.end());
    EXPECT_EQ(files, expected);
}

INSTANTIATE_TEST_SUITE_P(Items, ExpandFilesListTest, testing::ValuesIn(ExpandCases));

TEST(SearchMaskTest, StartsWithHiddenAndSystemOff)
{
    TSearchMask mask;
    // The hidden and system bits are the ones missing from the low nine bits here.
    EXPECT_EQ(mask.Value(), 0x1F9u);
    EXPECT_FALSE(mask.IncludeHiddenFiles());
    EXPECT_FALSE(mask.IncludeSysFiles());
    EXPECT_TRUE(mask.IncludeReadOnlyFiles());
    EXPECT_TRUE(mask.IncludeArchiveFiles());
    mask.SetIncludeArchiveFiles(false);
    mask.SetIncludeHiddenFiles(true);
    // Turning archive off takes away 0x20 and turning hidden on adds 0x02: 0x1F9 - 0x20 + 0x02 =
    // 0x1DB.
    EXPECT_EQ(mask.Value(), 0x1DBu);
    // Only the hidden, system and folder bits filter.
    EXPECT_TRUE(mask.Finds(platform::faArchive | platform::faReadOnly));
    // Passes because hidden was switched on above; system is still off, so the next check fails.
    EXPECT_TRUE(mask.Finds(platform::faHidden));
    EXPECT_FALSE(mask.Finds(platform::faSysFile));
}

TEST(MatchesPatternListTest, MatchesNameOrWholePath)
{
    // The first pattern has no slash and is tried on the file name; the second has slashes and is
    // tried on the whole path. Case is ignored in both.
    const std::vector<std::string> patterns = {"*.TMP", "*/cache/*"};
    EXPECT_TRUE(MatchesPatternList(patterns, "/home/u/Notes.tmp"));
    EXPECT_TRUE(MatchesPatternList(patterns, "/home/u/Cache/x.txt"));
    // The path has no folder called cache, only a file whose name starts that way, and the name
    // doesn't end in .tmp.
    EXPECT_FALSE(MatchesPatternList(patterns, "/home/u/cache.txt"));
    EXPECT_TRUE(MatchesPatternList({"ÆRLIG.*"}, "/x/ærlig.txt")); // locale lowering, not only ASCII
    // An empty list matches nothing, so default settings exclude no file.
    EXPECT_FALSE(MatchesPatternList({}, "/x/a.txt"));
}

} // namespace
