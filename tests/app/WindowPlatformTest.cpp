// WindowPlatformTest.cpp -- opening, activating and closing the main window on the platform the
// tests run on: offscreen in the everyday run, Wayland under a headless compositor as well.
#include "AppFixture.h"
#include "HovedControls.h"
#include "WaylandTests.h"

#include "app/THoved.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

namespace {

LARKOT_ALSO_ON_WAYLAND("WindowPlatformTest.*");

constexpr const char* StoredPlace = "[Placement]\nTop=40\nLeft=30\nWidth=900\nHeight=300\n";

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

class WindowPlatformTest : public TAppFixture
{
};

// The activation work queued by the window's showing is still pending when the window closes
// (a compositor activates a window while it is destroyed): it must not run.
TEST_F(WindowPlatformTest, AClosedWindowNeverRunsTheActivationWork)
{
    FClock.Set(platform::LocalTime(EditionEndYear(), 8, 2)); // the notice is due
    THoved hoved;
    hoved.SetArguments({});
    hoved.show();
    hoved.activateWindow();
    ASSERT_TRUE(hoved.close());
    QTest::qWait(100);
    EXPECT_TRUE(FUi.Shown.empty()) << FUi.Shown.front().Text;
    EXPECT_FALSE(hoved.isVisible());
}

// Closing saves the paths and the size on every platform; the stored position stays where the
// platform cannot report one, so a position saved under X11 survives a Wayland session.
TEST_F(WindowPlatformTest, CloseSavesWhatThePlatformKnows)
{
    for (const int left : {50, -20}) {
        SCOPED_TRACE(left);
        testing_support::WriteFile(FIni, StoredPlace);
        {
            THoved hoved;
            hoved.SetArguments({});
            hoved.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
            hoved.move(left, 60);
            hoved.resize(700, 280);
            Controls(hoved).txtFileToEncrypt->setText(QStringLiteral("/typed/this/run"));
            ASSERT_TRUE(hoved.close());
        }
        const platform::TIniFile ini(FIni);
        if (OnWayland()) {
            // Nothing is read as off screen, and the position is the one stored before.
            EXPECT_EQ(ini.ReadString("Placement", "Left", "?"), "30");
            EXPECT_EQ(ini.ReadString("Placement", "Top", "?"), "40");
            EXPECT_EQ(ini.ReadString("Placement", "Width", "?"), "700");
            EXPECT_EQ(ini.ReadString("LastUsedPaths", "FileToEncrypt", "?"), "/typed/this/run");
        } else if (left >= 0) {
            EXPECT_EQ(ini.ReadString("Placement", "Left", "?"), "50");
            EXPECT_EQ(ini.ReadString("Placement", "Top", "?"), "60");
            EXPECT_EQ(ini.ReadString("Placement", "Width", "?"), "700");
            EXPECT_EQ(ini.ReadString("LastUsedPaths", "FileToEncrypt", "?"), "/typed/this/run");
        } else {
            // A reported position left of the screen: nothing saved.
            EXPECT_EQ(testing_support::ReadFile(FIni), StoredPlace);
        }
    }
}

TEST_F(WindowPlatformTest, TheLaunchMarkerSavesNothingOnEveryPlatform)
{
    testing_support::WriteFile(FIni, StoredPlace);
    THoved hoved;
    hoved.SetArguments({});
    hoved.show();
    hoved.move(-5000, -5000);
    Controls(hoved).txtFileToEncrypt->setText(QStringLiteral("/typed/this/run"));
    ASSERT_TRUE(hoved.close());
    EXPECT_EQ(testing_support::ReadFile(FIni), StoredPlace);
}

} // namespace
