// ServiceMenuTest.cpp -- the Dolphin action, the installed one and the one the menu command
// writes, read as KDE reads it: offered on files, never on packages or folders.
#include "KdeServiceMenu.h"
#include "TempHome.h"
#include "app/shell/DesktopAssociation.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::ReadFile;

namespace {

const std::string InstalledMenu = std::string(LARKOT_SOURCE_DIR) + "/app/data/no.zerva.Larkot.Krypter.desktop";

struct TOfferCase
{
    const char* Label;
    const char* Mime;
    bool Folder;
    bool Offered;
};

constexpr TOfferCase OfferCases[] = {
    {"a text file", "text/plain", false, true},
    {"a document", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", false, true},
    {"a package", "application/x-zervalarkot", false, false},
    {"a folder", "inode/directory", true, false},
};

TEST(ServiceMenu, OfferedOnFilesNeverOnPackagesOrFolders)
{
    const shell_test::TTempHome home;
    ASSERT_TRUE(shell::WriteAssociation(home.Paths(), home.Program).Done);
    const shell::TAssociationFiles files(home.Paths());
    const std::pair<const char*, std::string> menus[] = {
        {"installed", ReadFile(InstalledMenu)},
        {"written by the menu command", ReadFile(files.ServiceMenu)},
    };
    for (const auto& [which, menu] : menus) {
        ASSERT_FALSE(menu.empty()) << which;
        for (const TOfferCase& c : OfferCases) {
            EXPECT_EQ(kde_test::OffersOn(menu, c.Mime, c.Folder), c.Offered) << which << ", " << c.Label;
        }
        // The action runs the program on the one file.
        auto groups = kde_test::ReadKConfig(menu);
        EXPECT_EQ(kde_test::XdgList(groups["Desktop Entry"]["Actions"]), std::vector<std::string>{"krypter"}) << which;
        EXPECT_TRUE(groups["Desktop Action krypter"]["Exec"].ends_with(" %f")) << which;
    }
}

// The reader itself: a ";" after a comma-list item is part of the item, so such a key excludes
// nothing (what Dolphin did with the action on packages).
TEST(ServiceMenu, KdeReadsExcludeServiceTypesAsACommaList)
{
    EXPECT_EQ(kde_test::CommaList("application/x-zervalarkot;"),
              std::vector<std::string>{"application/x-zervalarkot;"});
    EXPECT_EQ(kde_test::CommaList("a/b,c/d"), (std::vector<std::string>{"a/b", "c/d"}));
    EXPECT_EQ(kde_test::XdgList("all/allfiles;"), std::vector<std::string>{"all/allfiles"});
    const std::string faulty = "[Desktop Entry]\nType=Service\nMimeType=all/allfiles;\nActions=krypter;\n"
                               "ExcludeServiceTypes=application/x-zervalarkot;\n";
    EXPECT_TRUE(kde_test::OffersOn(faulty, "application/x-zervalarkot", false));
}

} // namespace
