// DirSearchTest.cpp -- the folder walk over a real temporary tree.
#include "zip/io/TDirSearch.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

#include "platform/FileAttributes.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

using namespace platform;
using testing_support::TTempDir;

namespace {

// Has no bit for hidden entries, so dot names such as ".hidden.txt" stay out of the answers. The
// faDirectory bit is what lets a recursive walk go down.
constexpr int VisibleMask = faReadOnly | faArchive | faDirectory;
constexpr int EverythingMask = faAnyFile;
// Without faDirectory a walk stays in its starting folder even when recursion is asked for; one of
// the cases below rests on this.
constexpr int FilesOnlyMask = faReadOnly | faArchive;

// Drains one search into a list, in the order the search answers. The entry details are dropped
// here; OneFolderInListingOrderWithItsEntries checks them.
std::vector<std::string> Walk(const std::string& start, const std::string& pattern, bool recurse, int mask)
{
    TDirSearch search(start, pattern, recurse, mask);
    std::vector<std::string> found;
    TDirEntry sr;
    // An empty path is the end mark, so the list never holds an empty string and callers may use
    // back() on its elements.
    for (std::string path = search.NextFile(sr); !path.empty(); path = search.NextFile(sr)) {
        found.push_back(path);
    }
    return found;
}

// The answers with the tree's own folder cut off, sorted (the listing order is the file system's).
std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::string& root)
{
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        // rfind with position 0 is a prefix test. With root "/t/x", the path "/t/x/sub1/c.txt"
        // becomes "sub1/c.txt", the extra 1 taking the slash. A path from elsewhere keeps its full
        // text behind "OUTSIDE:", so it fails the comparison legibly instead of being cut at a
        // wrong place.
        out.push_back(p.rfind(root + "/", 0) == 0 ? p.substr(root.size() + 1) : "OUTSIDE:" + p);
    }
    // Sorts by byte value: a dot comes before capitals and capitals before small letters, hence
    // ".hidden.txt", "README", "a.txt". The expected lists must be written in that order.
    std::sort(out.begin(), out.end());
    return out;
}

// A fresh tree for each test. The same report.txt lies in two plain folders and a hidden one,
// "README" has no extension, and "empty" can only ever show up as a folder. A new entry here
// changes the expected lists of several cases.
class TTree
{
public:
    TTree()
    {
        Dir.Write("a.txt", "aaaa");
        Dir.Write("b.dat", "b");
        Dir.Write("README", "r");
        Dir.Write(".hidden.txt", "h");
        Dir.Write("sub1/c.txt", "c");
        Dir.Write("sub1/deep/d.txt", "d");
        Dir.Write("sub2/report.txt", "r2");
        Dir.Write("sub3/report.txt", "r3");
        Dir.Write("sub3/other.txt", "o");
        Dir.Mkdir("empty");
        Dir.Write(".hiddendir/e.txt", "e");
        Dir.Write(".hiddendir/report.txt", "rh");
    }
    TTempDir Dir;
};

struct TWalkCase
{
    const char* name;
    // Either empty or ending in '/', because the pattern is a separate argument; wildcards may
    // stand in any folder level.
    const char* start; // below the tree
    const char* pattern;
    bool recurse;
    int mask;
    std::vector<std::string> expected; // below the tree, sorted
};

std::ostream& operator<<(std::ostream& os, const TWalkCase& c) { return os << c.name; }

class WalkTest : public testing::TestWithParam<TWalkCase>
{
};

TEST_P(WalkTest, AnswersTheMatches)
{
    TTree tree;
    const TWalkCase& c = GetParam();
    const std::string start = tree.Dir.Path() + "/" + c.start;
    EXPECT_EQ(Relative(Walk(start, c.pattern, c.recurse, c.mask), tree.Dir.Path()), c.expected);
}

const TWalkCase WalkCases[] = {
    {"files_of_one_folder", "", "*", false, VisibleMask, {"README", "a.txt", "b.dat"}},
    {"hidden_files_under_the_mask", "", "*", false, EverythingMask, {".hidden.txt", "README", "a.txt", "b.dat"}},
    {"extension_pattern", "", "*.txt", false, VisibleMask, {"a.txt"}},
    {"name_without_extension_against_star_dot", "", "*.", false, EverythingMask, {"README"}},
    {"recursion_answers_folders_with_a_slash",
     "",
     "*.txt",
     true,
     VisibleMask,
     {"a.txt", "empty/", "sub1/", "sub1/c.txt", "sub1/deep/", "sub1/deep/d.txt", "sub2/", "sub2/report.txt", "sub3/",
      "sub3/other.txt", "sub3/report.txt"}},
    {"recursion_into_hidden_folders_under_the_mask",
     "",
     "report.txt",
     true,
     EverythingMask,
     {".hiddendir/", ".hiddendir/report.txt", "empty/", "sub1/", "sub1/deep/", "sub2/", "sub2/report.txt", "sub3/",
      "sub3/report.txt"}},
    {"no_folders_in_the_mask_means_no_recursion", "", "*.txt", true, FilesOnlyMask, {"a.txt"}},
    {"wildcard_folder_level", "*/", "report.txt", false, VisibleMask, {"sub2/report.txt", "sub3/report.txt"}},
    {"wildcard_folder_level_with_hidden_folders",
     "*/",
     "report.txt",
     false,
     EverythingMask,
     {".hiddendir/report.txt", "sub2/report.txt", "sub3/report.txt"}},
    {"wildcard_folder_with_a_set", "sub<1-2>/", "*", false, VisibleMask, {"sub1/c.txt", "sub2/report.txt"}},
    {"two_folder_levels", "sub*/d*/", "*.txt", false, VisibleMask, {"sub1/deep/d.txt"}},
    {"wildcard_folder_then_recursion",
     "sub1*/",
     "*.txt",
     true,
     VisibleMask,
     {"sub1/c.txt", "sub1/deep/", "sub1/deep/d.txt"}},
    {"missing_base_folder", "nothing/", "*", true, VisibleMask, {}},
    {"wildcard_folder_without_a_match", "zz*/", "*", true, VisibleMask, {}},
};
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WalkTest, testing::ValuesIn(WalkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Walk, OneFolderInListingOrderWithItsEntries)
{
    TTree tree;
    TDirSearch search(tree.Dir.Path(), "*", false, VisibleMask);
    std::vector<std::string> expected;
    for (TFolderListing listing(tree.Dir.Path(), VisibleMask); listing.Valid(); listing.Next()) {
        // Without recursion the search answers files only, so folders are left out of the expected
        // names, though the mask lets them into the listing.
        if ((listing.Current().Attr & faDirectory) == 0) {
            expected.push_back(listing.Current().Name);
        }
    }
    for (const std::string& name : expected) {
        TDirEntry sr;
        // Compares without sorting: the search must keep the order of a plain listing of the same
        // folder. A mismatch ends the test, as the entry checks below would then be about another
        // file.
        ASSERT_EQ(search.NextFile(sr), tree.Dir.Path() + "/" + name);
        EXPECT_EQ(sr.Name, name);
        EXPECT_EQ(sr.Size, static_cast<int64_t>(testing_support::ReadFile(tree.Dir / name).size()));
        EXPECT_NE(sr.Attr & faArchive, 0);
    }
    TDirEntry sr;
    EXPECT_EQ(search.NextFile(sr), "");
    // Asking again after the end must stay at the end, not start over.
    EXPECT_EQ(search.NextFile(sr), "");
}

// Depth first: each folder comes before its content, and its content forms one block.
TEST(Walk, RecursionIsDepthFirst)
{
    TTree tree;
    const std::vector<std::string> found = Walk(tree.Dir.Path(), "*", true, EverythingMask);
    // With no answers the loops below would check nothing and pass.
    ASSERT_FALSE(found.empty());
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i].back() != '/') {
            continue;
        }
        // Moves j past the block that directly follows folder i. For "sub1/", "sub1/c.txt",
        // "sub1/deep/", "sub1/deep/d.txt", "sub2/" and i = 0, j stops at 4. The final slash in
        // found[i] keeps "sub1/" from matching a name like "sub10/".
        size_t j = i + 1;
        while (j < found.size() && found[j].rfind(found[i], 0) == 0) {
            ++j;
        }
        for (size_t k = j; k < found.size(); ++k) {
            EXPECT_NE(found[k].rfind(found[i], 0), 0u) << found[k] << " comes apart from its folder " << found[i];
        }
        for (size_t k = 0; k < i; ++k) {
            EXPECT_NE(found[k].rfind(found[i], 0), 0u) << found[k] << " comes before its folder " << found[i];
        }
    }
}

// No folder before the first pattern, or no starting folder at all: the walk starts in the
// current folder and answers relative paths.
TEST(Walk, RelativeStartUsesTheCurrentFolder)
{
    TTree tree;
    // The current folder belongs to the whole process, so it is put back before the tree is
    // removed.
    const std::string here = GetCurrentDir();
    ASSERT_EQ(chdir(tree.Dir.Path().c_str()), 0);
    std::vector<std::string> found = Walk("sub*/", "report.txt", false, VisibleMask);
    std::vector<std::string> plain = Walk("", "*.txt", false, VisibleMask);
    ASSERT_EQ(chdir(here.c_str()), 0);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"sub2/report.txt", "sub3/report.txt"}));
    EXPECT_EQ(plain, std::vector<std::string>{"a.txt"});
}

// A folder deeper than 20 levels below the base is skipped; everything else is still answered.
TEST(Walk, FoldersDeeperThanTwentyLevelsAreSkipped)
{
    TTempDir dir;
    std::set<std::string> expected;
    std::string rel;
    for (int level = 1; level <= 22; ++level) {
        rel += "l" + std::to_string(level) + "/";
        dir.Write(rel + "f.txt", "x");
        // Levels 21 and 22 exist on disk but must be missing from the answers, both the folders
        // and their files.
        if (level <= TDirSearch::MaxLevels) {
            expected.insert(rel);
            expected.insert(rel + "f.txt");
        }
    }
    // Shallow siblings of the deep chain: skipping a folder must not end the walk, wherever the
    // file system lists them.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "side" + std::to_string(i) + "/g.txt";
        dir.Write(name, "y");
        expected.insert("side" + std::to_string(i) + "/");
        expected.insert(name);
    }
    const std::vector<std::string> found = Relative(Walk(dir.Path(), "*", true, VisibleMask), dir.Path());
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
}

} // namespace
