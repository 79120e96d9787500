// ScreenshotTest.cpp -- pictures of the login dialog and the main window (also during an encryption), on request only.
#include "HovedControls.h"
#include "PackageFixture.h"

#include "app/THoved.h"
#include "app/TPasswordDlg.h"

#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>

namespace {

using Screenshots = TAppFixture;

// Writes PasswordDlg.png and Hoved.png into $LARKOT_SCREENSHOT_DIR; skipped when it is unset.
TEST_F(Screenshots, LoginDialogAndMainWindow)
{
    const char* out = std::getenv("LARKOT_SCREENSHOT_DIR");
    // A variable that is set but empty counts as unset; otherwise the pictures would go to the
    // root folder.
    if (!out || !*out) {
        GTEST_SKIP() << "LARKOT_SCREENSHOT_DIR is not set";
    }
    const QString folder = QString::fromLocal8Bit(out);

    TPasswordDlg dlg;
    dlg.setWindowTitle(QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));
    dlg.txtPassword->setText(QStringLiteral("hemmelig"));
    dlg.show();
    // Lets the pending show and layout events run before the picture is taken.
    QCoreApplication::processEvents();
    // save() doesn't create folders and returns false when it can't write, so a wrong folder fails
    // the test.
    EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/PasswordDlg.png")));
    dlg.hide();

    // Written before the window is built, so that its fields can show paths in the picture.
    testing_support::WriteFile(FIni, "[LastUsedPaths]\nFileToEncrypt=/home/laerer/Dokumenter/karakterer.xlsx\n"
                                     "EncryptToFolder=/home/laerer/Skrivebord\n");
    THoved hoved;
    hoved.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hoved.grab().save(folder + QStringLiteral("/Hoved.png")));
}

using ProgressScreenshot = TPackageFixture;

// Writes HovedKrypterer.png, the main window during an encryption with its progress strip.
TEST_F(ProgressScreenshot, MainWindowDuringAnEncryption)
{
    const char* out = std::getenv("LARKOT_SCREENSHOT_DIR");
    if (!out || !*out) {
        GTEST_SKIP() << "LARKOT_SCREENSHOT_DIR is not set";
    }
    const QString folder = QString::fromLocal8Bit(out);
    THoved hoved;
    const THovedControls controls(hoved);
    hoved.SetArguments({});
    hoved.SetPassword(QString::fromStdString(PackagePassword));
    // 24 << 20 is 25165824 bytes, enough work for the progress bar to be caught on its way.
    controls.txtFileToEncrypt->setText(
        QString::fromStdString(FSource.Write("karakterer.xlsx", testing_support::RandomBytes(24 << 20, 1))));
    controls.txtEncryptToFolder->setText(QString::fromStdString(FOut.Path()));
    hoved.show();
    TPumpingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    // Checked while the encryption pumps; a value that jumps from 28 to 31 still triggers it,
    // which a test for exactly 30 would miss.
    ui.When = [&] { return controls.ProgressBar->value() >= 30; };
    ui.Action = [&] {
        // Handles pending events first, so the picture shows the current progress.
        QCoreApplication::processEvents();
        EXPECT_TRUE(hoved.grab().save(folder + QStringLiteral("/HovedKrypterer.png")));
    };
    controls.btnEncrypt->click();
    // If the bar never reached 30 during the work no picture was written, and this makes that a
    // failure.
    EXPECT_TRUE(ui.Fired);
}

} // namespace
