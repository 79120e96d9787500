// MenuTest.cpp -- the menu commands: the vendor's addresses, the update that closes, the association pair.
#include "AppFixture.h"
#include "HovedControls.h"

#include "app/Edition.h"
#include "app/THoved.h"
#include "app/shell/DesktopAssociation.h"
#include "platform/Files.h"
#include "support/TestSupport.h"

#include <QAction>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>

namespace {

struct TAddressCase
{
    const char* Name;
    // A pointer to member lets the table name a menu item before any window exists; the test binds
    // it to the controls of its own THoved with .*.
    QAction* THovedControls::*Item;
    const char* Path; // after the vendor's base address
    bool Closes;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TAddressCase; without it a failing case prints as raw bytes.
void PrintTo(const TAddressCase& c, std::ostream* os) { *os << c.Name; }

const TAddressCase AddressCases[] = {
    {"Fjernhjelp", &THovedControls::mnuFjernhjelp, "/support", false},
    {"Om", &THovedControls::Om1, "/965/0/808-53829.html", false},
};

class MenuAddressTest : public TAppFixture, public testing::WithParamInterface<TAddressCase>
{
};

TEST_P(MenuAddressTest, OpensTheAddress)
{
    const TAddressCase& c = GetParam();
    THoved hoved;
    hoved.SetArguments({});
    hoved.show();
    (Controls(hoved).*c.Item)->trigger();
    // Comparing the whole list checks the count as well: "Fjernhjelp" passes with the single entry
    // of base address plus "/support" and fails if a second address is opened.
    EXPECT_EQ(FUi.Opened, std::vector<std::string>{std::string(LARKOT_VENDOR_BASE_URL) + c.Path});
    EXPECT_EQ(hoved.isVisible(), !c.Closes);
    EXPECT_TRUE(FUi.Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Items, MenuAddressTest, testing::ValuesIn(AddressCases),
                         [](const testing::TestParamInfo<TAddressCase>& info) { return info.param.Name; });

// "Oppdater" opens the build's download page and ends the program; without one, or when the page
// cannot be opened, it says so and the window stays.
TEST_F(TAppFixture, OppdaterOpensTheDownloadPageOrSaysWhyNot)
{
    struct TCase
    {
        const char* Page;
        bool Opens;
        bool Closes;
        const char* Said;
    };
    const TCase cases[] = {
        {"https://skole.example/larkot/", true, true, nullptr},
        {"https://skole.example/larkot/", false, false,
         "Nedlastingssiden kunne ikke \xC3\xA5pnes: https://skole.example/larkot/."},
        {"", true, false,
         "Nye utgaver av Zerva Larkot kommer gjennom systemets programvareoppdateringer eller fra skolens "
         "IT-avdeling."},
    };
    for (const TCase& c : cases) {
        const TScopedDownloadPage page(c.Page);
        FUi.Opened.clear();
        FUi.Shown.clear();
        FUi.OpenSucceeds = c.Opens;
        THoved hoved;
        hoved.SetArguments({});
        hoved.show();
        Controls(hoved).mnuOppdater->trigger();
        EXPECT_EQ(hoved.isVisible(), !c.Closes) << c.Page;
        EXPECT_EQ(FUi.Opened, *c.Page ? std::vector<std::string>{c.Page} : std::vector<std::string>{});
        if (c.Said) {
            ASSERT_EQ(FUi.Shown.size(), 1u);
            EXPECT_EQ(FUi.Shown[0].Text, c.Said);
        } else {
            EXPECT_TRUE(FUi.Shown.empty());
        }
    }
}

// Points HOME and the XDG folders into a temporary folder for the life of the object, and names
// as the program to associate ($APPIMAGE, as an AppImage's runtime does) a copy of the built one in
// a folder of that temporary folder: the association names only a program that no other user can
// replace, which the test program in the build folder may not be.
class TScopedXdgHome
{
public:
    explicit TScopedXdgHome(const std::string& base) : FRoot(base)
    {
        const std::string program = FRoot.Mkdir("bin") + "/larkot";
        std::filesystem::copy_file(testing_support::BinaryDir() + "/app/larkot", program);
        Set("APPIMAGE", program);
        Set("HOME", FRoot.Mkdir("home"));
        Set("XDG_DATA_HOME", FRoot.Mkdir("home/.local/share"));
        Set("XDG_CONFIG_HOME", FRoot.Mkdir("home/.config"));
        Set("XDG_CONFIG_DIRS", FRoot.Mkdir("etc-xdg"));
        Set("XDG_CURRENT_DESKTOP", "X-Generic");
        Set("XDG_DATA_DIRS", FRoot.Mkdir("usr-share")); // sealed from the machine's installed files
    }
    ~TScopedXdgHome()
    {
        for (const auto& [name, value] : FSaved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    TScopedXdgHome(const TScopedXdgHome&) = delete;
    TScopedXdgHome& operator=(const TScopedXdgHome&) = delete;

private:
    // Give each variable to this once per object: a second call would save the temporary value as
    // the old one, and the destructor would restore that.
    void Set(const std::string& name, const std::string& value)
    {
        // The value is copied into FSaved before setenv runs, because setenv may invalidate the
        // pointer that getenv returned.
        const char* old = std::getenv(name.c_str());
        FSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        setenv(name.c_str(), value.c_str(), 1);
    }

    testing_support::TTempDir FRoot;
    std::map<std::string, std::optional<std::string>> FSaved;
};

using MenuTest = TAppFixture;

TEST_F(MenuTest, AssociationItemsWriteAndRemoveTheDesktopFiles)
{
    if (testing_support::PrivateTempBase().empty()) {
        GTEST_SKIP() << testing_support::NoPrivateTempBase();
    }
    TScopedXdgHome home(testing_support::PrivateTempBase());
    const shell::TAssociationFiles files(shell::TAssociationPaths::FromEnvironment());
    THoved hoved;
    const THovedControls controls(hoved);

    controls.mnuAssosier->trigger();
    ASSERT_TRUE(platform::FileExists(files.MimePackage));
    ASSERT_TRUE(platform::FileExists(files.HandlerEntry));
    EXPECT_NE(testing_support::ReadFile(files.MimePackage).find("*.zervalarkot"), std::string::npos);
    // The handler starts the program the menu runs as.
    EXPECT_NE(testing_support::ReadFile(files.HandlerEntry).find("TryExec=" + shell::AssociationProgramPath()),
              std::string::npos);
    EXPECT_NE(testing_support::ReadFile(files.MimeAppsList).find(shell::HandlerDesktopId), std::string::npos);
    // The command says what it did (the system's own query agrees, so nothing more).
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Filer av typen .zervalarkot \xC3\xA5pnes n\xC3\xA5 med Zerva Larkot.");
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_OK | platform::MB_ICONINFORMATION);

    controls.mnuFjernAssosiasjon->trigger();
    EXPECT_FALSE(platform::PathExists(files.MimePackage));
    EXPECT_FALSE(platform::PathExists(files.HandlerEntry));
    if (platform::FileExists(files.MimeAppsList)) {
        EXPECT_EQ(testing_support::ReadFile(files.MimeAppsList).find(shell::HandlerDesktopId), std::string::npos);
    }
    ASSERT_EQ(FUi.Shown.size(), 2u);
    EXPECT_EQ(FUi.Shown[1].Text.rfind("Assosiasjonen med .zervalarkot-filer er fjernet.", 0), 0) << FUi.Shown[1].Text;
}

} // namespace
