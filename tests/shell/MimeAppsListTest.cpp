// MimeAppsListTest.cpp -- mimeapps.list edits touch our type's lines and nothing else.
#include "app/shell/MimeAppsList.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Feeds whole mimeapps.list texts to SetDefaultHandler and RemoveHandler and compares the returned
// text exactly, blank lines and order included. For each table row the real result of the set goes
// on to a second set and to the removal, so a wrong set can fail the later checks too. The last
// test calls RemoveHandler alone, on texts the table does not have.
constexpr const char* Type = "application/x-zervalarkot";
// The table spells this ID and the type out in its texts, so changing either constant means
// changing every row as well.
constexpr const char* Ours = "ours.desktop";

struct TEditCase
{
    const char* Label;
    const char* Before;
    const char* AfterSet;
    // This need not equal Before: a file that began empty keeps both group headers, and a replaced
    // old.desktop does not come back.
    const char* AfterRemove; // RemoveHandler applied to AfterSet
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TEditCase; without it a failure would print the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const TEditCase& c) { return out << c.Label; }

class MimeAppsEdit : public testing::TestWithParam<TEditCase>
{
};

// Where a group exists, a missing key goes after its last entry, before the blank line; a missing
// group goes at the end of the text. The default line holds our ID alone, while the association
// list puts it first: "other.desktop;" becomes "ours.desktop;other.desktop;". Spaces around "="
// still make the same key, so " = older.desktop" counts as a duplicate.
const TEditCase EditCases[] = {
    {"new file", "",
     "[Default Applications]\napplication/x-zervalarkot=ours.desktop\n\n"
     "[Added Associations]\napplication/x-zervalarkot=ours.desktop;\n",
     "[Default Applications]\n\n[Added Associations]\n"},
    {"user lines, comments and other groups kept in place",
     "# mine\n[Default Applications]\ntext/plain=vim.desktop\n\n[Removed Associations]\nimage/png=gimp.desktop;\n\n"
     "[Added Associations]\ntext/plain=vim.desktop;\n",
     "# mine\n[Default Applications]\ntext/plain=vim.desktop\napplication/x-zervalarkot=ours.desktop\n\n"
     "[Removed Associations]\nimage/png=gimp.desktop;\n\n"
     "[Added Associations]\ntext/plain=vim.desktop;\napplication/x-zervalarkot=ours.desktop;\n",
     "# mine\n[Default Applications]\ntext/plain=vim.desktop\n\n[Removed Associations]\nimage/png=gimp.desktop;\n\n"
     "[Added Associations]\ntext/plain=vim.desktop;\n"},
    {"a second handler stays after ours",
     "[Added Associations]\napplication/x-zervalarkot=other.desktop;\ntext/plain=vim.desktop;\n",
     "[Added Associations]\napplication/x-zervalarkot=ours.desktop;other.desktop;\ntext/plain=vim.desktop;\n\n"
     "[Default Applications]\napplication/x-zervalarkot=ours.desktop\n",
     "[Added Associations]\napplication/x-zervalarkot=other.desktop;\ntext/plain=vim.desktop;\n\n"
     "[Default Applications]\n"},
    {"an earlier default is replaced, duplicates that would win go",
     "[Default Applications]\napplication/x-zervalarkot=old.desktop\ntext/plain=vim.desktop\n"
     "application/x-zervalarkot = older.desktop\n[Added Associations]\napplication/x-zervalarkot=ours.desktop;\n",
     "[Default Applications]\napplication/x-zervalarkot=ours.desktop\ntext/plain=vim.desktop\n"
     "[Added Associations]\napplication/x-zervalarkot=ours.desktop;\n",
     "[Default Applications]\ntext/plain=vim.desktop\n[Added Associations]\n"},
    {"no newline at the end", "[Default Applications]\ntext/plain=vim.desktop",
     "[Default Applications]\ntext/plain=vim.desktop\napplication/x-zervalarkot=ours.desktop\n\n"
     "[Added Associations]\napplication/x-zervalarkot=ours.desktop;\n",
     "[Default Applications]\ntext/plain=vim.desktop\n\n[Added Associations]\n"},
    {"similar keys and commented-out lines are not ours",
     "[Default Applications]\n#application/x-zervalarkot=x.desktop\napplication/x-zervalarkot2=y.desktop\n",
     "[Default Applications]\n#application/x-zervalarkot=x.desktop\napplication/x-zervalarkot2=y.desktop\n"
     "application/x-zervalarkot=ours.desktop\n\n[Added Associations]\napplication/x-zervalarkot=ours.desktop;\n",
     "[Default Applications]\n#application/x-zervalarkot=x.desktop\napplication/x-zervalarkot2=y.desktop\n\n"
     "[Added Associations]\n"},
};

TEST_P(MimeAppsEdit, SetsAndRemovesOnlyOurLines)
{
    const std::string set = shell::SetDefaultHandler(GetParam().Before, Type, Ours);
    EXPECT_EQ(set, GetParam().AfterSet);
    EXPECT_EQ(shell::SetDefaultHandler(set, Type, Ours), set); // a second run changes nothing
    EXPECT_EQ(shell::RemoveHandler(set, Type, Ours), GetParam().AfterRemove);
}

// Rows are numbered from 0 in the test names, so a row put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Files, MimeAppsEdit, testing::ValuesIn(EditCases));

TEST(MimeAppsRemove, KeepsOtherHandlersOfADefaultList)
{
    // Only our item is cut from "ours.desktop;b.desktop"; the line stays because another handler
    // is left on it.
    EXPECT_EQ(
        shell::RemoveHandler("[Default Applications]\napplication/x-zervalarkot=ours.desktop;b.desktop\n", Type, Ours),
        "[Default Applications]\napplication/x-zervalarkot=b.desktop\n");
    // With nothing of ours to remove, the text must come back byte for byte, its CRLF line ends
    // included.
    const std::string untouched = "[Default Applications]\r\napplication/x-zervalarkot=b.desktop\r\n";
    EXPECT_EQ(shell::RemoveHandler(untouched, Type, Ours), untouched);
}

} // namespace
