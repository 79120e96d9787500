// UserFoldersTest.cpp -- the home and the XDG base folders taken from the environment.
#include "platform/UserFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Sets or unsets a variable for one test, then puts back what was there.
class TScopedVariable
{
public:
    TScopedVariable(const char* name, const char* value) : FName(name)
    {
        // The old value is read before the change and copied into a string, because setenv and
        // unsetenv may invalidate the pointer getenv gave.
        if (const char* old = std::getenv(name)) {
            FOld = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~TScopedVariable()
    {
        // An empty optional means the variable was unset, which differs from set but empty: the
        // first is unset again, the second is put back as "".
        if (FOld) {
            setenv(FName, FOld->c_str(), 1);
        } else {
            unsetenv(FName);
        }
    }
    // A copy would restore the variable a second time, perhaps after a later test had changed it.
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the tests pass
    // literals.
    const char* FName;
    std::optional<std::string> FOld;
};

std::string DatabaseHome()
{
    // The entry lies in storage that a later lookup may overwrite; returning a std::string copies
    // the path out first. No entry or no folder gives "".
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

struct THomeCase
{
    const char* Name;
    const char* Home;     // nullptr: unset
    const char* Expected; // nullptr: the password database's home
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const THomeCase& c) { return os << c.Name; }

// clang-format off
const THomeCase HomeCases[] = {
    {"Absolute", "/h/u", "/h/u"},
    {"TrailingSlash", "/h/u/", "/h/u"},
    {"Root", "/", "/"},
    {"Unset", nullptr, nullptr},
    {"Empty", "", nullptr},
    {"Relative", "h/u", nullptr},
};
// clang-format on

class HomeFolderTest : public testing::TestWithParam<THomeCase>
{
};

TEST_P(HomeFolderTest, IsHomeWhenAbsoluteElseThePasswordDatabasesEntry)
{
    const TScopedVariable home("HOME", GetParam().Home);
    EXPECT_EQ(platform::HomeFolder(), GetParam().Expected ? GetParam().Expected : DatabaseHome());
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Values, HomeFolderTest, testing::ValuesIn(HomeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(XdgFolder, TheVariableOnlyWhenAbsoluteElseUnderTheHome)
{
    const char* variable = "LARKOT_TEST_XDG_FOLDER";
    {
        const TScopedVariable set(variable, "/x/config");
        EXPECT_EQ(platform::XdgFolder(variable, "/h/u", ".config"), "/x/config");
        EXPECT_EQ(platform::XdgFolder(variable, "", ".config"), "/x/config");
    }
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // compile.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "x/config"}) {
        const TScopedVariable set(variable, ignored);
        EXPECT_EQ(platform::XdgFolder(variable, "/h/u", ".local/share"), "/h/u/.local/share");
        // A root home must not give "//.config", and an empty home gives an empty result rather
        // than the relative path ".config".
        EXPECT_EQ(platform::XdgFolder(variable, "/", ".config"), "/.config");
        EXPECT_EQ(platform::XdgFolder(variable, "", ".config"), "");
    }
}

// XDG_DATA_DIRS, XDG_CONFIG_DIRS and PATH: the absolute entries in their order, the fallback only
// when none is left.
TEST(XdgFolderList, AbsoluteEntriesElseTheFallback)
{
    const char* variable = "LARKOT_TEST_XDG_LIST";
    const std::vector<std::string> fallback = {"/usr/local/share", "/usr/share"};
    // Empty entries drop out like relative ones, but a kept entry isn't changed: "/b/" keeps its
    // slash, which HomeFolder would strip.
    const struct
    {
        const char* Value; // nullptr: unset
        std::vector<std::string> Expected;
    } rows[] = {
        {"/a:/b/c", {"/a", "/b/c"}},
        {"relative:/a::/b/:also/rel", {"/a", "/b/"}},
        {"/a", {"/a"}},
        {nullptr, fallback},
        {"", fallback},
        {"relative::x", fallback},
    };
    for (const auto& row : rows) {
        const TScopedVariable set(variable, row.Value);
        EXPECT_EQ(platform::XdgFolderList(variable, fallback), row.Expected) << (row.Value ? row.Value : "(unset)");
    }
}

} // namespace
