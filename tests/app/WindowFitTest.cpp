// WindowFitTest.cpp -- the windows on the platform they run on: placement fitted to the screen,
// the app id, fixed-size windows and their captions, long texts, message boxes over the window,
// keys, and Qt's own state kept beside a portable copy's settings.
#include "HovedControls.h"
#include "PackageFixture.h"
#include "WaylandTests.h"

#include "app/TLaunchProgress.h"
#include "app/TPasswordDlg.h"
#include "app/TQtUserInterface.h"
#include "package/PackageTexts.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace {

LARKOT_ALSO_ON_WAYLAND("WindowFitTest.*");

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }
bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

class WindowFitTest : public TPackageFixture
{
};

// The frame of a shown window, or its client rectangle where the platform reports no frame.
QRect Outer(const QWidget& window) { return window.frameGeometry(); }

// A stored place larger than the screen and beyond its right edge: the window opens inside the
// screen's available area at any scale (QT_SCALE_FACTOR=2 makes the screen half as wide).
TEST_F(WindowFitTest, AStoredPlaceLargerThanTheScreenOpensInsideIt)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    testing_support::WriteFile(FIni, "[Placement]\nTop=" + std::to_string(area.bottom() - 100) +
                                         "\nLeft=" + std::to_string(area.right() - 100) +
                                         "\nWidth=" + std::to_string(area.width() + 300) +
                                         "\nHeight=" + std::to_string(area.height() + 200) + "\n");
    THoved hoved;
    const THovedControls controls(hoved);
    hoved.SetArguments({});
    hoved.Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
    QTest::qWait(50);
    const QRect shownArea = hoved.screen()->availableGeometry();
    EXPECT_LE(hoved.width(), shownArea.width());
    EXPECT_LE(hoved.height(), shownArea.height());
    if (!OnWayland()) { // a Wayland client is not told where its window is
        EXPECT_TRUE(shownArea.contains(Outer(hoved).topLeft())) << Outer(hoved).x() << "," << Outer(hoved).y();
        EXPECT_TRUE(shownArea.contains(hoved.geometry().bottomRight()))
            << hoved.geometry().right() << "," << hoved.geometry().bottom();
        // Both action buttons are on the screen.
        for (QPushButton* button : {controls.btnEncrypt, controls.btnDecrypt}) {
            const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
            EXPECT_TRUE(shownArea.contains(onScreen)) << button->objectName().toStdString();
        }
    }
    hoved.close();
}

// A window closed maximised keeps the place it had before and comes back maximised; closed
// normally again, it says so, and a file that never saw a maximised window gets no such line.
TEST_F(WindowFitTest, AMaximisedWindowStoresItsNormalPlaceAndComesBackMaximised)
{
    testing_support::WriteFile(FIni, "[Placement]\nTop=60\nLeft=50\nWidth=700\nHeight=300\n");
    QSize normalSize;
    QPoint normalPlace;
    {
        THoved hoved;
        hoved.SetArguments({});
        hoved.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
        normalSize = hoved.size();
        normalPlace = hoved.pos();
        hoved.showMaximized();
        (void)QTest::qWaitFor([&] { return hoved.isMaximized() && hoved.width() > normalSize.width(); }, 3000);
        if (OnX11() && hoved.width() == normalSize.width()) {
            GTEST_SKIP() << "no window manager maximises windows";
        }
        ASSERT_TRUE(hoved.isMaximized());
        ASSERT_TRUE(hoved.close());
    }
    const platform::TIniFile ini(FIni);
    EXPECT_EQ(ini.ReadInteger("Placement", "Width", 0), normalSize.width()) << "the normal size, not the screen's";
    EXPECT_EQ(ini.ReadInteger("Placement", "Height", 0), normalSize.height());
    if (!OnWayland()) {
        EXPECT_EQ(ini.ReadInteger("Placement", "Left", -1), normalPlace.x());
        EXPECT_EQ(ini.ReadInteger("Placement", "Top", -1), normalPlace.y());
    }
    EXPECT_TRUE(ini.ReadBool("Placement", "Maximized", false));
    {
        THoved hoved;
        hoved.SetArguments({});
        hoved.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
        EXPECT_TRUE(hoved.isMaximized());
        hoved.showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!hoved.isMaximized(), 3000);
        ASSERT_TRUE(hoved.close());
    }
    EXPECT_FALSE(platform::TIniFile(FIni).ReadBool("Placement", "Maximized", true));

    testing_support::WriteFile(FIni, "[Placement]\nTop=60\nLeft=50\nWidth=700\nHeight=300\n");
    {
        THoved hoved;
        hoved.SetArguments({});
        hoved.Start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
        ASSERT_TRUE(hoved.close());
    }
    EXPECT_FALSE(platform::TIniFile(FIni).ValueExists("Placement", "Maximized"));
}

// Every window announces the desktop file's name as its Wayland app id (and Qt's X11 class
// stays the program's name, as the desktop file's StartupWMClass says).
TEST_F(WindowFitTest, TheAppIdIsTheDesktopFilesName)
{
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("no.zerva.Larkot"));
    if (!OnWayland()) {
        return;
    }
    // What the real program tells the compositor, as libwayland traces it.
    const std::string program = std::string(LARKOT_BINARY_DIR) + "/app/larkot";
    ASSERT_TRUE(platform::FileExists(program));
    QProcess larkot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    larkot.setProcessEnvironment(env);
    larkot.setProcessChannelMode(QProcess::SeparateChannels);
    larkot.start(QString::fromStdString(program), {});
    ASSERT_TRUE(larkot.waitForStarted(5000));
    QByteArray trace;
    const QRegularExpression appId(QStringLiteral("set_app_id\\(\"([^\"]*)\"\\)"));
    QRegularExpressionMatch found;
    for (int i = 0; i < 100 && !found.hasMatch(); ++i) {
        larkot.waitForReadyRead(100);
        trace += larkot.readAllStandardError();
        found = appId.match(QString::fromUtf8(trace));
    }
    // The window is painted (a buffer attached after the fields drew their cursors) and the
    // program still runs: one that dies on the compositor fails here, whatever it traced first.
    for (int i = 0; i < 100 && !trace.contains(".attach(") && larkot.state() == QProcess::Running; ++i) {
        larkot.waitForReadyRead(100);
        trace += larkot.readAllStandardError();
    }
    larkot.waitForFinished(300);
    EXPECT_TRUE(trace.contains(".attach(")) << "nothing was painted";
    EXPECT_EQ(larkot.state(), QProcess::Running)
        << "larkot ended (" << (larkot.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") << ", "
        << larkot.exitCode() << ")";
    larkot.kill();
    larkot.waitForFinished(5000);
    ASSERT_TRUE(found.hasMatch()) << "no app id in the trace";
    EXPECT_EQ(found.captured(1), QStringLiteral("no.zerva.Larkot"));
}

// The X11 window manager hints of a shown window: the Motif functions (bit 8 minimise, 16
// maximise, 32 close) and whether the size is fixed (minimum and maximum alike).
struct TX11Hints
{
    bool Found = false;
    unsigned Functions = 0;
    bool FixedSize = false;
};

TX11Hints ReadX11Hints(QWidget& window)
{
    TX11Hints hints;
    const auto result =
        testing_support::Run({"xprop", "-id", std::to_string(window.winId()), "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"});
    if (result.ExitCode != 0) {
        return hints;
    }
    const QString text = QString::fromStdString(result.Output);
    const QRegularExpressionMatch motif =
        QRegularExpression(QStringLiteral("_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = (0x[0-9a-f]+), (0x[0-9a-f]+)"))
            .match(text);
    const QRegularExpressionMatch minimum =
        QRegularExpression(QStringLiteral("minimum size: (\\d+) by (\\d+)")).match(text);
    const QRegularExpressionMatch maximum =
        QRegularExpression(QStringLiteral("maximum size: (\\d+) by (\\d+)")).match(text);
    if (motif.hasMatch()) {
        hints.Found = true;
        hints.Functions = motif.captured(2).toUInt(nullptr, 16);
    }
    hints.FixedSize = minimum.hasMatch() && maximum.hasMatch() && minimum.captured(1) == maximum.captured(1) &&
                      minimum.captured(2) == maximum.captured(2);
    return hints;
}

// Runs `check` on the message box that the next MessageBox call opens, then presses its
// default button (or the one named by `answer`).
void OnNextBox(std::function<void(QMessageBox*)> check, QMessageBox::StandardButton answer = QMessageBox::NoButton)
{
    OnNextModal([check, answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            ADD_FAILURE() << "no message box";
            modal->close();
            return;
        }
        check(box);
        QAbstractButton* button = answer != QMessageBox::NoButton ? box->button(answer) : box->defaultButton();
        if (!button) {
            button = box->buttons().constFirst();
        }
        button->click();
    });
}

// The login, the message boxes and the launch's progress window have a fixed size and only a
// close box; with Qt's own title bar (Wayland without one of the compositor's) the login is
// wide enough for its caption.
TEST_F(WindowFitTest, FixedSizeWindowsHaveOnlyACloseBoxAndTheirCaptionFits)
{
    const Qt::WindowFlags sizing = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    std::map<std::string, TX11Hints> x11;

    TPasswordDlg dlg;
    dlg.SetTitle(QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));
    // Qt's Wayland plugin cannot draw a focused field's cursor where the compositor has no seat
    // (the headless one of the tests); the focus goes to a button.
    dlg.OKBtn->setFocus();
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.windowHandle()->flags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(dlg.windowHandle()->flags() & sizing);
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    const QMargins frame = dlg.windowHandle()->frameMargins();
    if (OnWayland() && frame.top() > 0) {
        // Qt's own title bar centres the caption in 14-pixel type over the whole width, with the
        // icon at the left and its buttons at the right: both sides keep their room.
        QFont font = QApplication::font();
        font.setPixelSize(14);
        const int title = QFontMetrics(font).horizontalAdvance(dlg.windowTitle());
        const int whole = dlg.width() + frame.left() + frame.right();
        EXPECT_GE((whole - title) / 2, 80) << "width " << whole << ", title " << title;
    }
    if (OnX11()) {
        x11["login"] = ReadX11Hints(dlg);
    }
    const int controlsRight = dlg.width() - (dlg.CancelBtn->x() + dlg.CancelBtn->width());
    EXPECT_LE(std::abs(controlsRight - dlg.OKBtn->x()), 1) << "controls centred";
    dlg.close();

    TLaunchProgress launch([] {});
    launch.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&launch));
    EXPECT_TRUE(launch.windowHandle()->flags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(launch.windowHandle()->flags() & sizing);
    if (OnX11()) {
        x11["progress"] = ReadX11Hints(launch);
    }
    launch.Finish();

    TQtUserInterface ui;
    OnNextBox([&](QMessageBox* box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_TRUE(box->windowHandle()->flags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(box->windowHandle()->flags() & sizing);
        const QMargins boxFrame = box->windowHandle()->frameMargins();
        if (OnWayland() && boxFrame.top() > 0) {
            QFont font = QApplication::font();
            font.setPixelSize(14);
            const int title = QFontMetrics(font).horizontalAdvance(box->windowTitle());
            const int whole = box->width() + boxFrame.left() + boxFrame.right();
            EXPECT_GE((whole - title) / 2, 80) << "width " << whole << ", title " << title;
        }
        if (OnX11()) {
            x11["message box"] = ReadX11Hints(*box);
        }
    });
    ui.MessageBox("Avbrutt.", package_texts::AppTitle, platform::MB_OK | platform::MB_ICONINFORMATION);

    if (!x11.empty() && testing_support::Run({"sh", "-c", "command -v xprop"}).ExitCode != 0) {
        GTEST_SKIP() << "xprop (x11-utils) is not installed";
    }
    for (const auto& [name, hints] : x11) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hints.Found) << "no _MOTIF_WM_HINTS";
        EXPECT_TRUE(hints.Functions & 32) << "close";
        EXPECT_FALSE(hints.Functions & (8 | 16)) << "no minimise or maximise: " << hints.Functions;
        EXPECT_TRUE(hints.FixedSize);
    }
}

// A long path cannot wrap: it is elided in the middle so the box stays on the screen, with the
// whole text in the box's details; short texts are shown as they are.
TEST_F(WindowFitTest, ALongPathInAMessageIsElidedWithTheWholeTextInTheDetails)
{
    const std::string path = "/home/laerer/" + std::string(40, 'a') + "/" + std::string(60, 'b') + "/" +
                             std::string(80, 'c') + "/rapport.docx";
    const std::string text = std::string(package_texts::Encrypted) + path;
    TQtUserInterface ui;
    bool seen = false;
    OnNextBox([&](QMessageBox* box) {
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        EXPECT_TRUE(box->text().startsWith(QStringLiteral("Filen er ferdig kryptert: /home/laerer/")));
        EXPECT_TRUE(box->text().endsWith(QStringLiteral("rapport.docx")));
        EXPECT_TRUE(box->text().contains(QChar(0x2026)));
        EXPECT_EQ(box->detailedText(), QString::fromStdString(text));
        EXPECT_EQ(box->toolTip(), QString::fromStdString(text));
        EXPECT_EQ(box->accessibleDescription(), QString::fromStdString(text));
        EXPECT_LE(box->width(), box->screen()->availableGeometry().width());
    });
    ui.MessageBox(text, package_texts::AppTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_TRUE(seen);

    OnNextBox([&](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("Filen er skadet, pr\u00f8v og last ned filen p\u00e5 nytt\nOm problemet "
                                              "vedvarer, s\u00e5 kontakt Zerva."));
        EXPECT_TRUE(box->detailedText().isEmpty());
    });
    ui.MessageBox(package_texts::Damaged, package_texts::AppTitle, platform::MB_OK | platform::MB_ICONERROR);

    const QFontMetrics metrics(QApplication::font());
    EXPECT_EQ(FitMessageLines(QStringLiteral("kort tekst\nto linjer"), metrics, 200),
              QStringLiteral("kort tekst\nto linjer"));
    const QString fitted = FitMessageLines(QStringLiteral("Feil: ") + QString::fromStdString(path), metrics, 200);
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("Feil: /home")));
    EXPECT_LE(metrics.horizontalAdvance(fitted.mid(6)), 200);
}

// The box after a question opens over the window, also while the window has not yet been told
// that it is active again (as under a compositor). The question here is the one about a source
// older than an hour, before an encryption.
TEST_F(WindowFitTest, TheBoxAfterAQuestionOpensOverTheWindow)
{
    TQtUserInterface ui;
    platform::TScopedUserInterface use(ui);
    THoved hoved;
    const THovedControls controls(hoved);
    hoved.SetArguments({});
    hoved.SetPassword(QString::fromStdString(PackagePassword));
    hoved.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
    hoved.activateWindow();
    (void)QTest::qWaitForWindowActive(&hoved, 2000); // a compositor without a seat activates none
    const std::string source = FDest.Write("rapport.txt", "gammel");
    // Two hours before the program's clock (which the fixture may have set).
    const time_t twoHoursAgo = std::chrono::system_clock::to_time_t(platform::Now()) - 7200;
    const struct timespec old[2] = {{twoHoursAgo, 0}, {twoHoursAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
    controls.txtFileToEncrypt->setText(QString::fromStdString(source));
    controls.txtEncryptToFolder->setText(QString::fromStdString(FDest.Path()));

    std::vector<QString> texts;
    std::vector<QWidget*> owners;
    // Each box as it opens: noted and answered ("Ja" to the question); after the question the
    // window loses its activation, as it does for a moment between two boxes.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("seen").toBool()) {
            return;
        }
        box->setProperty("seen", true);
        texts.push_back(box->text());
        owners.push_back(box->parentWidget());
        QAbstractButton* answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes) : box->buttons()[0];
        answer->click();
        if (texts.size() == 1) {
            QApplication::setActiveWindow(nullptr);
        }
    });
    boxes.start(10);
    controls.btnEncrypt->click();
    ASSERT_EQ(texts.size(), 2u) << (texts.empty() ? std::string() : texts[0].toStdString());
    EXPECT_EQ(owners[0], &hoved);
    EXPECT_EQ(texts[0], QString::fromUtf8(package_texts::FileOlderThanAnHour));
    EXPECT_TRUE(texts[1].startsWith(QString::fromUtf8(package_texts::Encrypted))) << texts[1].toStdString();
    EXPECT_EQ(owners[1], &hoved) << "over the window, not in the screen's centre";
}

// A package made with another password: the message says in plain words that the password may
// be wrong or the file damaged.
TEST_F(WindowFitTest, APackageOfAnotherPasswordSaysThePasswordMayBeWrong)
{
    const std::string package = OwnPackage({{"rapport.txt", std::string(5000, 'x')}}, "pakke");
    platform::TRecordingUserInterface ui;
    platform::TScopedUserInterface use(ui);
    EXPECT_NE(THoved::Decrypt("et annet passord", package, FDest.Path()), TPackageResult::Done);
    ASSERT_EQ(ui.Shown.size(), 1u);
    const std::string& shown = ui.Shown[0].Text;
    EXPECT_TRUE(shown.starts_with(package_texts::DecryptFailed) || shown == package_texts::Damaged) << shown;
    if (shown.starts_with(package_texts::DecryptFailed)) {
        EXPECT_EQ(shown, std::string(package_texts::DecryptFailed) + "Passordet kan v\xC3\xA6re feil, eller filen \"" +
                             package + "\" er skadet.");
    }
    EXPECT_EQ(shown.find("ugyldig"), std::string::npos);
}

// A source whose name leaves no room for the stamp and extension (224 bytes and more): the
// package's name is cut before the source's extension to the folder's limit; the package
// holds the file under its whole name.
TEST_F(WindowFitTest, ALongSourceNameGivesAPackageNameThatFits)
{
    for (const size_t length : {223u, 224u, 240u, 255u}) {
        SCOPED_TRACE(length);
        testing_support::TTempDir source;
        testing_support::TTempDir out;
        testing_support::TTempDir dest;
        // Two-byte letters up to the extension, so that a cut could split one.
        std::string name;
        while (name.size() + 5 < length) {
            name += name.size() + 6 < length ? "\xC3\xA6" : "x";
        }
        name += ".docx";
        ASSERT_EQ(name.size(), length);
        const std::string file = source.Write(name, "innhold");
        THoved hoved;
        const THovedControls controls(hoved);
        hoved.SetArguments({});
        hoved.SetPassword(QString::fromStdString(PackagePassword));
        controls.txtFileToEncrypt->setText(QString::fromStdString(file));
        controls.txtEncryptToFolder->setText(QString::fromStdString(out.Path()));
        SetModified(file, Now());
        FUi.Shown.clear();
        controls.btnEncrypt->click();
        const std::vector<std::string> made = Names(out.Path());
        ASSERT_EQ(made.size(), 1u);
        const std::string& package = made[0];
        EXPECT_LE(package.size(), 255u);
        EXPECT_TRUE(package.ends_with(".docx_2024.01.05_12.00.00.zervalarkot")) << package;
        EXPECT_TRUE(QString::fromUtf8(package.data(), static_cast<int>(package.size())).isValidUtf16());
        EXPECT_EQ(QString::fromUtf8(package.c_str()).toStdString(), package) << "cut on a character boundary";
        if (length + 32 <= 255) {
            EXPECT_EQ(package, name + "_2024.01.05_12.00.00.zervalarkot");
        }
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, "Filen er ferdig kryptert: " + out / package);

        platform::TRecordingUserInterface quiet;
        platform::TScopedUserInterface use(quiet);
        EXPECT_EQ(THoved::Decrypt(PackagePassword, out / package, dest.Path()), TPackageResult::Done);
        EXPECT_EQ(testing_support::ReadFile(dest / name), "innhold");
    }
}

// A folder named on the command line (a script, a file manager's action on a folder) is no
// file to encrypt: the launch says so and writes nothing.
TEST_F(WindowFitTest, ALaunchWithAFolderSaysOnlyFilesCanBeEncrypted)
{
    const std::string folder = FSource / "mappe";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    FSource.Write("mappe/a.txt", "a");
    THoved hoved;
    hoved.SetPassword(QString::fromStdString(PackagePassword));
    hoved.SetArguments({QString::fromStdString(folder)});
    hoved.Start();
    EXPECT_FALSE(hoved.isVisible());
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Bare filer kan krypteres, ikke mapper.");
    EXPECT_EQ(Names(FSource.Path()), std::vector<std::string>{"mappe"});
    EXPECT_EQ(Names(folder), std::vector<std::string>{"a.txt"});
}

// The login's close box is "Avbryt": no password, no message.
TEST_F(WindowFitTest, ClosingTheLoginIsAvbryt)
{
    if (OnWayland()) {
        // The same on every platform; Qt's Wayland plugin cannot draw the focused password
        // field where the compositor has no seat (the headless one of the tests).
        GTEST_SKIP() << "the login's field is focused";
    }
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    bool closeBox = false;
    OnNextModal([&closeBox](QWidget* modal) {
        closeBox = modal->windowFlags().testFlag(Qt::WindowCloseButtonHint);
        modal->close();
    });
    EXPECT_TRUE(TPasswordDlg::Execute().isEmpty());
    EXPECT_TRUE(closeBox);
    EXPECT_TRUE(FUi.Shown.empty());
}

// The mnemonic letter of a label, button or menu ("&Dekrypter fil" gives 'd').
QChar Mnemonic(const QString& text)
{
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
}

// Alt and a label's underlined letter go to its field; no two controls share a letter.
TEST_F(WindowFitTest, FieldLabelsHaveTheirOwnAltLetters)
{
    THoved hoved;
    const THovedControls controls(hoved);
    hoved.SetArguments({});
    hoved.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hoved));
    std::map<QChar, QString> owners;
    QStringList texts;
    for (QLabel* label : {controls.Label1, controls.Label2, controls.Label3, controls.Label4}) {
        texts << label->text();
    }
    for (QPushButton* button : {controls.btnEncrypt, controls.btnDecrypt, controls.btnCancel}) {
        texts << button->text();
    }
    texts << controls.Fil1->title() << controls.mnuHjelp->title();
    for (const QString& text : texts) {
        const QChar letter = Mnemonic(text);
        ASSERT_FALSE(letter.isNull()) << text.toStdString();
        EXPECT_TRUE(owners.emplace(letter, text).second)
            << text.toStdString() << " and " << owners[letter].toStdString() << " share Alt+"
            << QString(letter).toStdString();
    }
    hoved.activateWindow();
    (void)QTest::qWaitForWindowActive(&hoved, 1000);
    if (!hoved.isActiveWindow()) {
        return; // keys go to an active window only (a compositor without a seat activates none)
    }
    for (QLabel* label : {controls.Label1, controls.Label2, controls.Label3, controls.Label4}) {
        SCOPED_TRACE(label->text().toStdString());
        controls.btnEncrypt->setFocus();
        const QChar letter = Mnemonic(label->text());
        QTest::keyClick(&hoved, static_cast<Qt::Key>(Qt::Key_A + (letter.unicode() - 'a')), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), label->buddy());
    }
    hoved.close();
}

// A copy whose settings live beside it keeps Qt's file-dialog state there too: nothing goes
// to the user's settings folder.
TEST_F(WindowFitTest, QtsFileDialogStateStaysBesideAPortableCopysSettings)
{
    testing_support::TTempDir config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> before = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    {
        THoved hoved;
        hoved.SetArguments({});
        hoved.show();
        Controls(hoved).txtFileToEncrypt->setText(QString::fromStdString(FSource.Write("a.txt", "a")));
        OnNextModal([](QWidget* modal) { modal->close(); });
        hoved.btnFileToEncryptClick();
        OnNextModal([](QWidget* modal) { modal->close(); });
        hoved.btnEncryptToFolderClick();
        hoved.close();
    }
    if (before) {
        setenv("XDG_CONFIG_HOME", before->c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_TRUE(platform::FileExists(FDir / "QtProject.conf")) << "beside larkot.ini";
    EXPECT_FALSE(platform::FileExists(config / "QtProject.conf"));
    EXPECT_TRUE(Names(config.Path()).empty());
}

} // namespace
