// SettingsPlacesTest.cpp -- the real login and main window with larkot.ini beside the program, in
// the user's configuration folder and in the system folder, all in temporary folders.
#include "AppFixture.h"
#include "HovedControls.h"

#include "LoginScript.h"
#include "app/THoved.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/SettingsPlaces.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace testing_support;

namespace {

// Sets or unsets environment variables for the life of the object.
class TScopedEnvironment
{
public:
    // "NAME=value" sets a variable and "NAME" alone unsets it. The split is at the first '=', so
    // "A=b=c" gives A the value "b=c", and "A=" sets it to empty text.
    explicit TScopedEnvironment(const std::vector<std::string>& settings)
    {
        for (const std::string& kv : settings) {
            const size_t eq = kv.find('=');
            const std::string name = kv.substr(0, eq);
            const char* old = std::getenv(name.c_str());
            // Saved before the change and copied, since a later setenv may invalidate the pointer
            // from getenv. nullopt keeps "was unset" apart from "was empty".
            FSaved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (eq == std::string::npos) {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), kv.substr(eq + 1).c_str(), 1);
            }
        }
    }
    ~TScopedEnvironment()
    {
        // Backwards, so that a name listed twice ends up right: its second entry saved the value
        // set by the first, and its first entry saved the original, which must be put back last.
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    // A copy would put the old values back a second time, perhaps over later changes.
    TScopedEnvironment(const TScopedEnvironment&) = delete;
    TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// The permission bits with setuid, setgid and sticky, without the file type. A failing stat gives
// 0, so a missing file can't match 0600 or 0700.
unsigned ModeOf(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SettingsPlacesTest : public TAppUiFixture, public testing::WithParamInterface<TSettingsPlaceCase>
{
protected:
    // Must come first: the two members below take their folders from it, and they are destroyed
    // before it.
    TSettingsPlaces FPlaces;
    TScopedProgramFolder FProgram{FPlaces.Bin};
    platform::TScopedSystemSettingsFolder FSystem{FPlaces.Etc};
};

TEST_P(SettingsPlacesTest, LoginReadsTheHashAndTheWindowItsOwnFile)
{
    const TSettingsPlaceCase& c = GetParam();
    FPlaces.LayOut(c);
    const TScopedEnvironment environment(FPlaces.Environment());
    // The contents before login, for comparison at the end; a file the case doesn't have counts as
    // empty text.
    const std::string beside = c.Beside ? ReadFile(FPlaces.Beside()) : "";
    const std::string system = c.System ? ReadFile(FPlaces.System()) : "";

    TLoginScript script({QString::fromUtf8(c.Attempt)});
    const QString password = TPasswordDlg::Execute();
    // A refused login returns an empty password and shows a message. Only the ini fault text is
    // followed by the two places searched, and the case ends here without opening the main window.
    if (!c.Accepted) {
        EXPECT_TRUE(password.isEmpty());
        ASSERT_FALSE(FUi.Shown.empty());
        const std::string places = std::string(c.Message) == IniFaultText
                                       ? "\n\rIngen hash= under [Password] i " + FPlaces.Beside() +
                                             " (finnes ikke) eller " + FPlaces.System() + " (finnes ikke)."
                                       : "";
        EXPECT_EQ(FUi.Shown[0].Text, c.Message + places);
        return;
    }
    EXPECT_EQ(password, QString::fromUtf8(c.Attempt));
    EXPECT_TRUE(FUi.Shown.empty());

    {
        THoved hoved;
        // 0 means that the case stores no position to compare with.
        if (c.StoredTop != 0) {
            EXPECT_EQ(hoved.y(), c.StoredTop);
        }
        hoved.show();
        // Left 21 and Top 43 differ from each other and from the default 0 used below, so swapped
        // or missing keys are noticed.
        hoved.move(21, 43);
        Controls(hoved).txtFileToEncrypt->setText(QStringLiteral("/typed/here"));
        ASSERT_TRUE(hoved.close());
    }
    // The streamed text is only evaluated when the check fails, so Shown[0] isn't touched while
    // the list is empty.
    EXPECT_TRUE(FUi.Shown.empty()) << FUi.Shown[0].Text;

    const std::string written = c.WrittenTo == TWrittenTo::Beside ? FPlaces.Beside() : FPlaces.User();
    const platform::TIniFile ini(written);
    EXPECT_EQ(ini.ReadInteger("Placement", "Top", 0), 43);
    EXPECT_EQ(ini.ReadInteger("Placement", "Left", 0), 21);
    EXPECT_EQ(ini.ReadString("LastUsedPaths", "FileToEncrypt", ""), "/typed/here");
    // The file beside the program must keep its exact bytes. The modes are checked only if the
    // user had no file before, as then the file and its folder are new.
    if (c.WrittenTo == TWrittenTo::User) {
        EXPECT_EQ(c.Beside ? ReadFile(FPlaces.Beside()) : "", beside);
        if (!c.User) {
            EXPECT_EQ(ModeOf(FPlaces.User()), 0600u);
            EXPECT_EQ(ModeOf(FPlaces.UserFolder()), 0700u);
        }
    } else {
        // The other way round: a user file keeps its contents, and without one not even its folder
        // may appear.
        EXPECT_EQ(c.User ? ReadFile(FPlaces.User()) : "", c.User ? c.User : "");
        EXPECT_EQ(platform::PathExists(FPlaces.UserFolder()), c.User != nullptr);
    }
    EXPECT_EQ(c.System ? ReadFile(FPlaces.System()) : "", system);
}

INSTANTIATE_TEST_SUITE_P(Places, SettingsPlacesTest, testing::ValuesIn(SettingsPlaceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Two windows of one user, open at the same time, close one after the other: each close writes
// only the window's own keys after reading the file anew, so the second keeps what was added
// since it started (here by hand) and every line it knows nothing of.
class TwoWindowsTest : public TAppFixture
{
};

// Both windows are built before either closes, so the second starts without knowing what the first
// will write.
TEST_F(TwoWindowsTest, ClosingInTurnKeepsEveryUnrelatedLine)
{
    testing_support::WriteFile(FIni, "; kept by IT\r\n[Password]\r\nhash=na\r\n[Placement]\r\nTop=5\r\nMonitor=2\r\n"
                                     "[Other]\r\nx=1\r\n");
    THoved first;
    THoved second;
    first.show();
    second.show();
    first.move(11, 12);
    second.move(31, 32);
    Controls(first).txtEncryptedFile->setText(QStringLiteral("/first/pakke.zervalarkot"));
    Controls(second).txtDecryptToFolder->setText(QStringLiteral("/second/ut"));

    ASSERT_TRUE(first.close());
    // Added after both windows were built; it survives only if the second close works from the
    // file as it is now.
    ASSERT_TRUE(platform::TIniFile(FIni).WriteString("LastUsedPaths", "AddedMeanwhile", "yes"));
    ASSERT_TRUE(second.close());

    EXPECT_TRUE(FUi.Shown.empty());
    // Top goes from 5 by way of the first window's 12 to 32, in its old line, while new Placement
    // keys follow Monitor=2. EncryptedFile ends up empty because the second window writes its own
    // empty field over the first one's path. AddedMeanwhile stays last, behind the keys written by
    // the first close.
    EXPECT_EQ(ReadFile(FIni), "; kept by IT\r\n[Password]\r\nhash=na\r\n[Placement]\r\nTop=32\r\nMonitor=2\r\n"
                              "Left=31\r\nWidth=" +
                                  std::to_string(second.width()) + "\r\nHeight=" + std::to_string(second.height()) +
                                  "\r\n[Other]\r\nx=1\r\n"
                                  "[LastUsedPaths]\r\nFileToEncrypt=\r\nEncryptToFolder=\r\nEncryptedFile=\r\n"
                                  "DecryptToFolder=/second/ut\r\nAddedMeanwhile=yes\r\n");
}

} // namespace
