// MainWindowTest.cpp -- the main window's layout, placement rules, remembered paths and browse buttons.
#include "AppFixture.h"
#include "HovedControls.h"
#include "WaylandTests.h"

#include "app/THoved.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives a real THoved window through its settings file, its controls and its close, and checks
// what comes out on screen, in the file and in the recorded messages. Most tests write the
// settings first and then construct the window, because the constructor is where stored placement
// is applied; closing is where it is saved. Tables of cases feed the parameterized suites for
// placement, control geometry and browse buttons, and each row becomes a test named after its
// first member. The browse tests queue a handler for the coming dialog before they click, then
// compare what the handler saw. The names listed here use test filter syntax, separated by colons
// with a star as wildcard, so renaming one of these tests means changing the string too.
LARKOT_ALSO_ON_WAYLAND("MainWindowTest.FirstStartDefaults:MainWindowTest.LabelsMenuAndTabOrder:"
                       "MainWindowTest.UnwritableSettings*");

using MainWindowTest = TAppFixture;

// The menu bar's height depends on style and font, so it is asked for rather than fixed. With a
// 22-pixel bar this gives 205, and callers then raise it to the minimum of 250; the bar would have
// to exceed 67 pixels before this value counts.
int DesignHeight(const THoved& hoved) { return 183 + Controls(hoved).MainMenu1->sizeHint().height(); }

TEST_F(MainWindowTest, FirstStartDefaults)
{
    THoved hoved;
    const THovedControls controls(hoved);
    EXPECT_EQ(hoved.windowTitle(), QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));
    EXPECT_EQ(hoved.pos(), QPoint(0, 0));
    EXPECT_EQ(hoved.width(), 802);
    EXPECT_EQ(hoved.height(), std::max(250, DesignHeight(hoved)));
    // On a first start there is no settings file to read paths from, so every path field must come
    // up empty.
    for (QLineEdit* field : {controls.txtFileToEncrypt, controls.txtEncryptToFolder, controls.txtEncryptedFile,
                             controls.txtDecryptToFolder}) {
        EXPECT_TRUE(field->text().isEmpty());
    }
    EXPECT_TRUE(hoved.Password().isEmpty());
    EXPECT_FALSE(platform::FileExists(FIni)); // reading creates nothing
}

struct TPlacementCase
{
    const char* Name;
    const char* Placement; // the lines of [Placement]
    // Left and Top are always compared as they stand; only a negative Width or Height means the
    // window's own value.
    int Left, Top, Width, Height;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
// failing case would show the struct as raw bytes instead of its name.
void PrintTo(const TPlacementCase& c, std::ostream* os) { *os << c.Name; }

// -1 stands for the window's own value (its width, or its height of at least 250). The
// test screens: 1280x1024 at the origin, 1024x768 to its left (see TestMain.cpp); before the
// window is shown its frame is taken as 4 pixels and a 32-pixel title bar.
const TPlacementCase PlacementCases[] = {
    {"StoredPlace", "Top=40\nLeft=30\nWidth=900\nHeight=400\n", 30, 40, 900, 400},
    {"MarkersGiveTwoHundred", "Top=-5000\nLeft=-5000\n", 200, 200, -1, -1},
    {"MarkerOnTopOnly", "Top=-5000\nLeft=15\n", 15, 200, -1, -1},
    {"LeftMonitorPlaceKept", "Top=40\nLeft=-900\n", -900, 40, -1, -1},
    {"PlaceAboveTheScreenFitted", "Top=-20\nLeft=-1\n", 0, 0, -1, -1},
    {"TooLargeForTheScreenFitted", "Top=100\nLeft=1000\nWidth=3000\nHeight=2000\n", 0, 0, 1272, 988},
    {"OffTheRightEdgeMovedInside", "Top=900\nLeft=1200\n", 470, 738, -1, -1},
    {"LowSizeRaisedToTheMinimum", "Width=100\nHeight=100\n", 0, 0, 420, 250},
    {"HeightOf250Kept", "Height=250\n", 0, 0, -1, 250},
    {"HexadecimalValues", "Top=0x20\nLeft=$10\nWidth=0x400\n", 16, 32, 1024, -1},
    {"UnparsableValuesGiveDefaults", "Top=abc\nLeft=12px\nWidth=\nHeight=x\n", 0, 0, -1, -1},
};

// Adds the parameter to the ordinary fixture. It has to be a class of its own, since GoogleTest
// does not allow TEST_F and TEST_P to share one suite name.
class PlacementTest : public TAppFixture, public testing::WithParamInterface<TPlacementCase>
{
};

TEST_P(PlacementTest, CreateAppliesStoredPlacement)
{
    // Worked numbers for the fitted rows: the largest width is 1280 - 2*4 = 1272 and the largest
    // height 1024 - 32 - 4 = 988. For OffTheRightEdgeMovedInside the left edge becomes 1280 - 802
    // - 8 = 470 and the top 1024 - 250 - 36 = 738, which holds while the window's own height is
    // 250.
    const TPlacementCase& c = GetParam();
    testing_support::WriteFile(FIni, std::string("[Placement]\n") + c.Placement);
    // The window is never shown here, so the values checked below come from construction alone.
    THoved hoved;
    EXPECT_EQ(hoved.x(), c.Left);
    EXPECT_EQ(hoved.y(), c.Top);
    EXPECT_EQ(hoved.width(), c.Width < 0 ? 802 : c.Width);
    EXPECT_EQ(hoved.height(), c.Height < 0 ? std::max(250, DesignHeight(hoved)) : c.Height);
}

// The generator turns a row into a test name such as
// Placement/PlacementTest.CreateAppliesStoredPlacement/StoredPlace. Names must therefore be unique
// and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Placement, PlacementTest, testing::ValuesIn(PlacementCases),
                         [](const testing::TestParamInfo<TPlacementCase>& info) { return info.param.Name; });

TEST_F(MainWindowTest, CloseSavesPlacementAndPathsAndTheyReadBack)
{
    // The comment line and the Password section are there to show that a save leaves alone what
    // the window does not own. The two old paths cover a field that is cleared before closing and
    // one that is never touched.
    testing_support::WriteFile(FIni, "; shipped by the school\n[Password]\nhash=na\n[LastUsedPaths]\n"
                                     "EncryptedFile=/old/pakke.zervalarkot\nDecryptToFolder=/old\n");
    // A non-ASCII letter, an equals sign and an inner space must all survive the round trip; the
    // trailing space must not.
    const QString odd = QStringLiteral("/home/l\u00e6rer/a=b c/rapport.txt ");
    {
        // The inner scope destroys the first window before the file is examined, so the second one
        // starts from the saved file and not beside a living window.
        THoved hoved;
        const THovedControls controls(hoved);
        hoved.show();
        hoved.move(30, 40);
        hoved.resize(900, 300);
        controls.txtFileToEncrypt->setText(odd);
        controls.txtEncryptToFolder->setText(QStringLiteral("/tmp"));
        controls.txtEncryptedFile->clear();
        ASSERT_TRUE(hoved.close());
        EXPECT_TRUE(FUi.Shown.empty());
    }
    // The default "?" tells a missing key from an empty one: a key left out would read as "?",
    // while a cleared field must read as "".
    const platform::TIniFile ini(FIni);
    EXPECT_EQ(ini.ReadString("Placement", "Left", "?"), "30");
    EXPECT_EQ(ini.ReadString("Placement", "Top", "?"), "40");
    EXPECT_EQ(ini.ReadString("Placement", "Width", "?"), "900");
    EXPECT_EQ(ini.ReadString("Placement", "Height", "?"), "300");
    EXPECT_EQ(ini.ReadString("LastUsedPaths", "EncryptedFile", "?"), ""); // saved empty, not left out
    EXPECT_EQ(ini.ReadString("Password", "hash", ""), "na");
    EXPECT_TRUE(testing_support::ReadFile(FIni).starts_with("; shipped by the school\n"));

    // Construction alone must bring back position, size and paths, so this window is not shown.
    THoved again;
    const THovedControls againControls(again);
    EXPECT_EQ(again.pos(), QPoint(30, 40));
    EXPECT_EQ(again.size(), QSize(900, 300));
    EXPECT_EQ(againControls.txtFileToEncrypt->text(), odd.trimmed()); // the settings file trims values
    EXPECT_EQ(againControls.txtEncryptToFolder->text(), QStringLiteral("/tmp"));
    EXPECT_EQ(againControls.txtEncryptedFile->text(), QString());
    // This path was loaded by the first window and written back unchanged, so saving the other
    // fields did not lose it.
    EXPECT_EQ(againControls.txtDecryptToFolder->text(), QStringLiteral("/old"));
}

// A left edge below zero at closing skips the whole save, the paths included. This differs from
// loading, where a stored left edge of -900 is accepted.
TEST_F(MainWindowTest, CloseWithNegativeLeftEdgeSavesNothing)
{
    testing_support::WriteFile(FIni, "[Placement]\nTop=10\nLeft=10\n[LastUsedPaths]\nFileToEncrypt=/a\n");
    // The whole file is kept for comparison, so even a reordered or reformatted line would show.
    const std::string before = testing_support::ReadFile(FIni);
    THoved hoved;
    hoved.show();
    hoved.move(-1, 50);
    // Guards the premise: if the platform had moved the window back on screen, the rest would test
    // an ordinary save.
    ASSERT_EQ(hoved.x(), -1);
    Controls(hoved).txtFileToEncrypt->setText(QStringLiteral("/typed/this/run"));
    ASSERT_TRUE(hoved.close());
    EXPECT_EQ(testing_support::ReadFile(FIni), before);
}

// The window's settings file is another user's link in a shared folder, to a document of this
// user's: closing writes nothing through it and says the file cannot be written, as for any
// settings file that cannot be.
TEST_F(MainWindowTest, SettingsLinkAnotherUserCouldSteerIsNotWrittenThrough)
{
    const std::string shared = FDir.Mkdir("shared");
    // Sets the sticky bit and write access for everybody, as on a shared temporary folder. chmod
    // is used because its mode is not reduced by the umask.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string document = FDir.Write("Dokumenter/f000.txt", "the user's document\n");
    const std::string ini = shared + "/larkot.ini";
    ASSERT_EQ(symlink(document.c_str(), ini.c_str()), 0);
    // Must come before the window, which is to use this name from construction until it closes.
    TScopedSettingsFileName settings(ini);
    THoved hoved;
    hoved.show();
    EXPECT_TRUE(hoved.close());
    EXPECT_EQ(testing_support::ReadFile(document), "the user's document\n");
    // The link itself must also remain. Writing a new file and renaming it over the name would
    // leave the document untouched but replace the link with a regular file.
    EXPECT_TRUE(platform::IsSymlink(ini));
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Unable to write to " + ini);
}

TEST_F(MainWindowTest, UnwritableSettingsReachTheErrorReportAndTheWindowStillCloses)
{
    // The folder is never created, so opening the file for writing cannot succeed.
    const std::string ini = FDir / "missing-folder/larkot.ini";
    TScopedSettingsFileName settings(ini);
    THoved hoved;
    hoved.show();
    EXPECT_TRUE(hoved.close());
    EXPECT_FALSE(hoved.isVisible());
    // Exactly one message is expected, and the size is asserted first because the lines below
    // index into the list.
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Unable to write to " + ini);
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
}

struct TControlCase
{
    const char* Name;
    // Relative to the parent widget, as QWidget::geometry gives it, so a group box is placed in
    // the window's content area and the other controls in their box.
    QRect Geometry; // inside its box, at the design width
    const char* Caption;
    bool Stretches; // anchored left and right; otherwise buttons move with the right edge
};

void PrintTo(const TControlCase& c, std::ostream* os) { *os << c.Name; }

// The rows fit together at the design width of 802: a box ends at 4 + 790 = 794, a field at 128 +
// 532 = 660 with its browse button starting at 663, and the command button at 699 + 83 = 782
// inside its box. Changing one number usually means changing its neighbours.
const TControlCase ControlCases[] = {
    {"GroupBox2", QRect(4, 11, 790, 78), "Dekrypter", true},
    {"txtEncryptedFile", QRect(128, 17, 532, 21), "", true},
    {"txtDecryptToFolder", QRect(128, 42, 532, 21), "", true},
    {"btnEncryptedFile", QRect(663, 18, 30, 21), "...", false},
    {"btnDecryptToFolder", QRect(663, 43, 30, 21), "...", false},
    {"btnDecrypt", QRect(699, 30, 83, 25), "&Dekrypter fil", false},
    {"GroupBox1", QRect(4, 98, 790, 78), "Krypter", true},
    {"txtFileToEncrypt", QRect(128, 20, 532, 21), "", true},
    {"txtEncryptToFolder", QRect(128, 45, 532, 21), "", true},
    {"btnFileToEncrypt", QRect(663, 20, 30, 21), "...", false},
    {"btnEncryptToFolder", QRect(663, 47, 30, 21), "...", false},
    {"btnEncrypt", QRect(699, 32, 83, 25), "&Krypter fil", false},
};

class ControlLayoutTest : public TAppFixture, public testing::WithParamInterface<TControlCase>
{
};

// Accepts only a group box, a push button or a line edit. Whatever is neither of the first two is
// taken to be a line edit, so a row for another kind of control needs its own branch here.
QString CaptionOf(QWidget* w)
{
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        return box->title();
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        return button->text();
    }
    return qobject_cast<QLineEdit*>(w)->text();
}

TEST_P(ControlLayoutTest, PlacedAndAnchored)
{
    const TControlCase& c = GetParam();
    THoved hoved;
    // Qt delivers resize events at once only to a visible widget, so the window has to be shown
    // before geometry is read and before it is resized below.
    hoved.show();
    // Searches all descendants by object name, which is why the Name of a row must match the
    // control's object name exactly.
    auto* control = hoved.findChild<QWidget*>(QString::fromLatin1(c.Name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(CaptionOf(control), QString::fromUtf8(c.Caption));
    EXPECT_EQ(control->font().pixelSize(), 11);
    // Child widgets normally inherit their parent's font, so this also catches a bold box title
    // spreading to the controls inside it.
    EXPECT_EQ(control->font().bold(), qobject_cast<QGroupBox*>(control) != nullptr);
    EXPECT_EQ(control->geometry(), c.Geometry);

    hoved.resize(hoved.width() + 100, hoved.height() + 40);
    // From 802 to 902 pixels, txtEncryptedFile keeps its left edge at 128 and grows from 532 to
    // 632, while btnEncryptedFile keeps its 30 pixels and moves from 663 to 763. The extra 40
    // pixels of height must change nothing.
    QRect widened = c.Geometry;
    if (c.Stretches) {
        widened.setWidth(widened.width() + 100);
    } else {
        // moveLeft keeps the width; setLeft would hold the right edge still and shrink the
        // rectangle instead.
        widened.moveLeft(widened.left() + 100);
    }
    EXPECT_EQ(control->geometry(), widened) << "nothing is anchored to the bottom";
}

INSTANTIATE_TEST_SUITE_P(Layout, ControlLayoutTest, testing::ValuesIn(ControlCases),
                         [](const testing::TestParamInfo<TControlCase>& info) { return info.param.Name; });

TEST_F(MainWindowTest, LabelsMenuAndTabOrder)
{
    THoved hoved;
    const THovedControls controls(hoved);
    hoved.show();
    // The menu bar takes its height from the window, so the content area is the window's height
    // less the bar.
    EXPECT_EQ(hoved.centralWidget()->size(), QSize(802, hoved.height() - controls.MainMenu1->height()));

    const struct
    {
        QLabel* Label;
        QGroupBox* Box;
        const char* Caption;
        QPoint Pos;
    } labels[] = {
        {controls.Label4, controls.GroupBox2, "Kry&ptert fil", {10, 22}},
        {controls.Label3, controls.GroupBox2, "&Mappe for dekryptert fil", {10, 45}},
        {controls.Label2, controls.GroupBox1, "Fil &som skal krypteres", {10, 26}},
        {controls.Label1, controls.GroupBox1, "Mappe for k&ryptert fil", {10, 49}},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.Label->text(), QString::fromUtf8(l.Caption));
        // A position means something only relative to its parent, so the parent is checked along
        // with it.
        EXPECT_EQ(l.Label->parentWidget(), l.Box) << l.Caption;
        EXPECT_EQ(l.Label->pos(), l.Pos) << l.Caption;
        EXPECT_FALSE(l.Label->font().bold()) << l.Caption;
    }

    EXPECT_EQ(controls.MainMenu1->objectName(), QStringLiteral("MainMenu1"));
    const QList<QAction*> menus = controls.MainMenu1->actions();
    // Asserted, not just expected, because the next lines index the list.
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->menu(), controls.Fil1);
    EXPECT_EQ(menus[1]->menu(), controls.mnuHjelp);
    EXPECT_EQ(controls.Fil1->title(), QStringLiteral("&Fil"));
    EXPECT_EQ(controls.mnuHjelp->title(), QStringLiteral("&Hjelp"));
    // Comparing whole lists fixes the order and also rules out extra entries, separators included.
    EXPECT_EQ(controls.Fil1->actions(),
              (QList<QAction*>{controls.mnuAssosier, controls.mnuFjernAssosiasjon, controls.mnuOppdater}));
    EXPECT_EQ(controls.mnuHjelp->actions(), (QList<QAction*>{controls.mnuFjernhjelp, controls.Om1}));
    EXPECT_EQ(controls.mnuAssosier->text(), QStringLiteral("&Assosier med .zervalarkot filer"));
    EXPECT_EQ(controls.mnuFjernAssosiasjon->text(), QStringLiteral("&Fjern assosiasjon med .zervalarkot filer"));
    EXPECT_EQ(controls.mnuFjernAssosiasjon->objectName(), QStringLiteral("mnuFjernAssosiasjon"));
    EXPECT_EQ(controls.mnuOppdater->text(), QStringLiteral("&Oppdater programmet"));
    EXPECT_EQ(controls.mnuFjernhjelp->text(), QStringLiteral("&Fjernhjelp"));
    EXPECT_EQ(controls.Om1->text(), QStringLiteral("&Om"));

    // Tab order: the "Krypter" box, then the "Dekrypter" box, each in its own order.
    const std::vector<QWidget*> expected = {controls.btnEncrypt,         controls.txtEncryptToFolder,
                                            controls.txtFileToEncrypt,   controls.btnFileToEncrypt,
                                            controls.btnEncryptToFolder, controls.btnDecrypt,
                                            controls.txtDecryptToFolder, controls.txtEncryptedFile,
                                            controls.btnEncryptedFile,   controls.btnDecryptToFolder};
    // Qt's focus chain is a ring through the window's widgets, including those Tab never reaches.
    // Starting at the first expected control fixes where the ring is cut, so the two lists can be
    // compared directly.
    std::vector<QWidget*> order = {expected[0]};
    // The walk ends when it is back at the start; the limit of 50 collected widgets stops a chain
    // that keeps yielding tab stops without returning there.
    for (QWidget* w = expected[0]->nextInFocusChain(); w != expected[0] && order.size() < 50;
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&hoved)) { // the progress strip is hidden
            order.push_back(w);
        }
    }
    EXPECT_EQ(order, expected);
}

struct TBrowseCase
{
    const char* Name;
    // Pointers to members let this static table name controls before any window exists; each test
    // applies them to the controls of its own window.
    QPushButton* THovedControls::*Button;
    QLineEdit* THovedControls::*Field;
    const char* Title;
    const char* Filter; // nullptr for the folder buttons
};

void PrintTo(const TBrowseCase& c, std::ostream* os) { *os << c.Name; }

const TBrowseCase BrowseCases[] = {
    {"EncryptedFile", &THovedControls::btnEncryptedFile, &THovedControls::txtEncryptedFile,
     "Velg fil som skal dekrypteres.", "Zerva kryptert (*.zervalarkot)"},
    {"FileToEncrypt", &THovedControls::btnFileToEncrypt, &THovedControls::txtFileToEncrypt,
     "Velg fil som skal krypteres.", "Alle filer (*)"},
    {"DecryptToFolder", &THovedControls::btnDecryptToFolder, &THovedControls::txtDecryptToFolder,
     "Velg mappe for dekryptert fil", nullptr},
    {"EncryptToFolder", &THovedControls::btnEncryptToFolder, &THovedControls::txtEncryptToFolder,
     "Velg mappe for kryptert fil", nullptr},
};

class BrowseTest : public TAppFixture, public testing::WithParamInterface<TBrowseCase>
{
protected:
    // What the dialog looked like when it opened. The defaults AnyFile and Native = true match no
    // expected value, so if no dialog appears, or it is not a QFileDialog, the checks on the first
    // choice fail instead of passing by accident.
    struct TSeen
    {
        QString Title;
        QString Directory;
        QStringList Filters;
        QFileDialog::FileMode Mode = QFileDialog::AnyFile;
        bool Native = true;
    };

    // Presses the button; the dialog that opens is noted and confirmed with `choose`, or
    // cancelled when `choose` is empty.
    TSeen Browse(THoved& hoved, const QString& choose)
    {
        TSeen seen;
        // Has to be registered before the click that opens the dialog. The handler writes to a
        // local by reference, so it relies on the dialog being finished by the time click returns;
        // the choice is captured by value.
        OnNextModal([&seen, choose](QWidget* modal) {
            auto* dlg = qobject_cast<QFileDialog*>(modal);
            // A failed assertion here leaves only the lambda, not the test, which goes on with the
            // defaults in `seen`.
            ASSERT_NE(dlg, nullptr);
            // The values follow the order in which TSeen declares its members, so reordering the
            // struct means reordering this list.
            seen = {dlg->windowTitle(), dlg->directory().absolutePath(), dlg->nameFilters(), dlg->fileMode(),
                    !dlg->testOption(QFileDialog::DontUseNativeDialog)};
            if (choose.isEmpty()) {
                dlg->reject();
            } else {
                dlg->selectFile(choose);
                // QFileDialog::accept is protected, so it is called by name through the
                // meta-object system, which reaches it as a slot.
                QMetaObject::invokeMethod(dlg, "accept");
            }
        });
        (Controls(hoved).*GetParam().Button)->click();
        return seen;
    }

    bool IsFileButton() const { return GetParam().Filter != nullptr; }
};

TEST_P(BrowseTest, TitleFilterStartFolderAndChoice)
{
    const TBrowseCase& c = GetParam();
    const std::string start = FDir.Mkdir("start");
    // The extension lets the same file pass both the encrypted-file filter and the filter for all
    // files.
    const std::string target = IsFileButton() ? FDir.Write("start/valgt.zervalarkot", "x") : FDir.Mkdir("start/valgt");
    THoved hoved;
    // The member pointer is applied after c.Field is resolved, since a dot binds tighter than the
    // .* operator.
    QLineEdit* field = Controls(hoved).*c.Field;
    // For a file button the earlier file is never created: only its folder should matter for where
    // the dialog starts. For a folder button the trailing slash must be gone from the start folder
    // compared below.
    field->setText(QString::fromStdString(IsFileButton() ? start + "/tidligere.txt" : start + "/"));

    const TSeen seen = Browse(hoved, QString::fromStdString(target));
    EXPECT_EQ(seen.Title, QString::fromUtf8(c.Title));
    EXPECT_EQ(seen.Directory, QString::fromStdString(start));
    EXPECT_FALSE(seen.Native);
    if (IsFileButton()) {
        EXPECT_EQ(seen.Filters, QStringList{QString::fromUtf8(c.Filter)});
        // The encrypt field takes several files, as a drop does.
        EXPECT_EQ(seen.Mode, c.Button == &THovedControls::btnFileToEncrypt ? QFileDialog::ExistingFiles
                                                                           : QFileDialog::ExistingFile);
    } else {
        EXPECT_EQ(seen.Mode, QFileDialog::Directory);
    }
    // The choice replaces the earlier text rather than being added to it.
    EXPECT_EQ(field->text(), QString::fromStdString(target));
}

// Several files chosen in the encrypt field's dialog go into one package, as dropped files do.
TEST_F(TAppFixture, SeveralFilesChosenForEncryptionGoIntoOnePackage)
{
    const std::string a = FDir.Write("valg/a.txt", "a");
    const std::string b = FDir.Write("valg/b.txt", "b");
    const std::string out = FDir.Mkdir("ut");
    THoved hoved;
    const THovedControls controls(hoved);
    // The same password has to be given to Decrypt further down, or the package cannot be opened
    // again.
    hoved.SetPassword(QStringLiteral("x"));
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    OnNextModal([](QWidget* modal) {
        auto* dlg = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dlg, nullptr);
        // A Qt file dialog reads several quoted names as several files. They go in one call,
        // because a second selectFile would replace the first name. The names are relative to the
        // dialog's folder.
        dlg->selectFile(QStringLiteral("\"a.txt\" \"b.txt\""));
        QMetaObject::invokeMethod(dlg, "accept");
    });
    // Sets the start folder, without which the two relative names above would not be found.
    controls.txtFileToEncrypt->setText(QString::fromStdString(FDir / "valg/"));
    controls.btnFileToEncrypt->click();
    // Several choices are held in the one field as full paths joined by a semicolon, in the order
    // chosen.
    EXPECT_EQ(controls.txtFileToEncrypt->text(), QString::fromStdString(a + ";" + b));
    controls.txtEncryptToFolder->setText(QString::fromStdString(out));
    controls.btnEncrypt->click();
    ASSERT_EQ(FUi.Shown.size(), 1u);
    const std::string done = "Filen er ferdig kryptert: ";
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    ASSERT_EQ(FUi.Shown[0].Text.rfind(done, 0), 0) << FUi.Shown[0].Text;
    // Everything after the prefix is taken as the package's path, so the message must end with the
    // path and nothing more.
    const std::string package = FUi.Shown[0].Text.substr(done.size());
    // A second recorder takes any messages from Decrypt, keeping them out of the fixture's list.
    platform::TRecordingUserInterface quiet;
    platform::TScopedUserInterface use(quiet);
    EXPECT_EQ(THoved::Decrypt("x", package, FDir.Mkdir("inn")), TPackageResult::Done);
    EXPECT_EQ(testing_support::ReadFile(FDir / "inn/a.txt"), "a");
    EXPECT_EQ(testing_support::ReadFile(FDir / "inn/b.txt"), "b");
}

TEST_P(BrowseTest, CancelLeavesFieldAndMissingFolderStartsInCurrentDirectory)
{
    THoved hoved;
    QLineEdit* field = Controls(hoved).*GetParam().Field;
    // Both "gone" and "deeper" are missing although their parent exists, so this also shows that
    // the dialog does not settle for the nearest existing parent.
    const QString gone = QString::fromStdString(FDir / "gone/deeper/pakke.zervalarkot");
    field->setText(gone);
    // An empty choice makes the handler reject the dialog.
    const TSeen seen = Browse(hoved, QString());
    EXPECT_EQ(seen.Directory, QString::fromStdString(platform::GetCurrentDir()));
    EXPECT_EQ(field->text(), gone);
}

TEST_P(BrowseTest, RootStartsAtRoot)
{
    THoved hoved;
    QLineEdit* field = Controls(hoved).*GetParam().Field;
    // The folder of "/fil.txt" is the root. Cutting the text at its last slash would leave an
    // empty string, so this case checks that the slash is kept.
    field->setText(IsFileButton() ? QStringLiteral("/fil.txt") : QStringLiteral("/"));
    EXPECT_EQ(Browse(hoved, QString()).Directory, QStringLiteral("/"));
}

// Four buttons times the three tests of this suite give twelve runs.
INSTANTIATE_TEST_SUITE_P(Buttons, BrowseTest, testing::ValuesIn(BrowseCases),
                         [](const testing::TestParamInfo<TBrowseCase>& info) { return info.param.Name; });

} // namespace
