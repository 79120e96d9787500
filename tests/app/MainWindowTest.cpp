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

namespace {

LARKOT_ALSO_ON_WAYLAND("MainWindowTest.FirstStartDefaults:MainWindowTest.LabelsMenuAndTabOrder:"
                       "MainWindowTest.UnwritableSettings*");

using MainWindowTest = TAppFixture;

int DesignHeight(const THoved& hoved) { return 183 + Controls(hoved).MainMenu1->sizeHint().height(); }

TEST_F(MainWindowTest, FirstStartDefaults)
{
    THoved hoved;
    EXPECT_EQ(hoved.windowTitle(), QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));
    EXPECT_EQ(hoved.pos(), QPoint(0, 0));
    EXPECT_EQ(hoved.width(), 802);
    EXPECT_EQ(hoved.height(), std::max(250, DesignHeight(hoved)));
    for (QLineEdit* field : {Controls(hoved).txtFileToEncrypt, Controls(hoved).txtEncryptToFolder,
                             Controls(hoved).txtEncryptedFile, Controls(hoved).txtDecryptToFolder}) {
        EXPECT_TRUE(field->text().isEmpty());
    }
    EXPECT_TRUE(hoved.Password().isEmpty());
    EXPECT_FALSE(platform::FileExists(FIni)); // reading creates nothing
}

struct TPlacementCase
{
    const char* Name;
    const char* Placement; // the lines of [Placement]
    int Left, Top, Width, Height;
};

void PrintTo(const TPlacementCase& c, std::ostream* os) { *os << c.Name; }

// -1 stands for the window's own value (its width, or its height of at least 250). The
// test screens: 1280x1024 at the origin, 1024x768 to its left (see TestMain.cpp); before the
// window is shown its frame is taken as 4 pixels and a 32-pixel title bar.
const TPlacementCase PlacementCases[] = {
    {                 "StoredPlace",      "Top=40\nLeft=30\nWidth=900\nHeight=400\n",   30,  40,  900, 400},
    {       "MarkersGiveTwoHundred",                       "Top=-5000\nLeft=-5000\n",  200, 200,   -1,  -1},
    {             "MarkerOnTopOnly",                          "Top=-5000\nLeft=15\n",   15, 200,   -1,  -1},
    {        "LeftMonitorPlaceKept",                           "Top=40\nLeft=-900\n", -900,  40,   -1,  -1},
    {   "PlaceAboveTheScreenFitted",                            "Top=-20\nLeft=-1\n",    0,   0,   -1,  -1},
    {  "TooLargeForTheScreenFitted", "Top=100\nLeft=1000\nWidth=3000\nHeight=2000\n",    0,   0, 1272, 988},
    {  "OffTheRightEdgeMovedInside",                          "Top=900\nLeft=1200\n",  470, 738,   -1,  -1},
    {   "LowSizeRaisedToTheMinimum",                       "Width=100\nHeight=100\n",    0,   0,  420, 250},
    {             "HeightOf250Kept",                                  "Height=250\n",    0,   0,   -1, 250},
    {           "HexadecimalValues",             "Top=0x20\nLeft=$10\nWidth=0x400\n",   16,  32, 1024,  -1},
    {"UnparsableValuesGiveDefaults",        "Top=abc\nLeft=12px\nWidth=\nHeight=x\n",    0,   0,   -1,  -1},
};

class PlacementTest : public TAppFixture, public testing::WithParamInterface<TPlacementCase>
{
};

TEST_P(PlacementTest, CreateAppliesStoredPlacement)
{
    const TPlacementCase& c = GetParam();
    testing_support::WriteFile(FIni, std::string("[Placement]\n") + c.Placement);
    THoved hoved;
    EXPECT_EQ(hoved.x(), c.Left);
    EXPECT_EQ(hoved.y(), c.Top);
    EXPECT_EQ(hoved.width(), c.Width < 0 ? 802 : c.Width);
    EXPECT_EQ(hoved.height(), c.Height < 0 ? std::max(250, DesignHeight(hoved)) : c.Height);
}

INSTANTIATE_TEST_SUITE_P(Placement, PlacementTest, testing::ValuesIn(PlacementCases),
                         [](const testing::TestParamInfo<TPlacementCase>& info) { return info.param.Name; });

TEST_F(MainWindowTest, CloseSavesPlacementAndPathsAndTheyReadBack)
{
    testing_support::WriteFile(FIni, "; shipped by the school\n[Password]\nhash=na\n[LastUsedPaths]\n"
                                     "EncryptedFile=/old/pakke.zervalarkot\nDecryptToFolder=/old\n");
    const QString odd = QStringLiteral("/home/l\u00e6rer/a=b c/rapport.txt ");
    {
        THoved hoved;
        hoved.show();
        hoved.move(30, 40);
        hoved.resize(900, 300);
        Controls(hoved).txtFileToEncrypt->setText(odd);
        Controls(hoved).txtEncryptToFolder->setText(QStringLiteral("/tmp"));
        Controls(hoved).txtEncryptedFile->clear();
        ASSERT_TRUE(hoved.close());
        EXPECT_TRUE(FUi.Shown.empty());
    }
    const platform::TIniFile ini(FIni);
    EXPECT_EQ(ini.ReadString("Placement", "Left", "?"), "30");
    EXPECT_EQ(ini.ReadString("Placement", "Top", "?"), "40");
    EXPECT_EQ(ini.ReadString("Placement", "Width", "?"), "900");
    EXPECT_EQ(ini.ReadString("Placement", "Height", "?"), "300");
    EXPECT_EQ(ini.ReadString("LastUsedPaths", "EncryptedFile", "?"), ""); // saved empty, not left out
    EXPECT_EQ(ini.ReadString("Password", "hash", ""), "na");
    EXPECT_TRUE(testing_support::ReadFile(FIni).starts_with("; shipped by the school\n"));

    THoved again;
    EXPECT_EQ(again.pos(), QPoint(30, 40));
    EXPECT_EQ(again.size(), QSize(900, 300));
    EXPECT_EQ(Controls(again).txtFileToEncrypt->text(), odd.trimmed()); // the settings file trims values
    EXPECT_EQ(Controls(again).txtEncryptToFolder->text(), QStringLiteral("/tmp"));
    EXPECT_EQ(Controls(again).txtEncryptedFile->text(), QString());
    EXPECT_EQ(Controls(again).txtDecryptToFolder->text(), QStringLiteral("/old"));
}

TEST_F(MainWindowTest, CloseWithNegativeLeftEdgeSavesNothing)
{
    testing_support::WriteFile(FIni, "[Placement]\nTop=10\nLeft=10\n[LastUsedPaths]\nFileToEncrypt=/a\n");
    const std::string before = testing_support::ReadFile(FIni);
    THoved hoved;
    hoved.show();
    hoved.move(-1, 50);
    ASSERT_EQ(hoved.x(), -1);
    Controls(hoved).txtFileToEncrypt->setText(QStringLiteral("/typed/this/run"));
    ASSERT_TRUE(hoved.close());
    EXPECT_EQ(testing_support::ReadFile(FIni), before);
}

TEST_F(MainWindowTest, UnwritableSettingsReachTheErrorReportAndTheWindowStillCloses)
{
    const std::string ini = FDir / "missing-folder/larkot.ini";
    TScopedSettingsFileName settings(ini);
    THoved hoved;
    hoved.show();
    EXPECT_TRUE(hoved.close());
    EXPECT_FALSE(hoved.isVisible());
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Unable to write to " + ini);
    EXPECT_EQ(FUi.Shown[0].Flags, platform::MB_OK | platform::MB_ICONERROR);
}

struct TControlCase
{
    const char* Name;
    QRect Geometry; // inside its box, at the design width
    const char* Caption;
    bool Stretches; // anchored left and right; otherwise buttons move with the right edge
};

void PrintTo(const TControlCase& c, std::ostream* os) { *os << c.Name; }

const TControlCase ControlCases[] = {
    {         "GroupBox2",   QRect(4, 11, 790, 78),      "Dekrypter",  true},
    {  "txtEncryptedFile", QRect(128, 17, 532, 21),               "",  true},
    {"txtDecryptToFolder", QRect(128, 42, 532, 21),               "",  true},
    {  "btnEncryptedFile", QRect(663, 18,  30, 21),            "...", false},
    {"btnDecryptToFolder", QRect(663, 43,  30, 21),            "...", false},
    {        "btnDecrypt", QRect(699, 30,  83, 25), "&Dekrypter fil", false},
    {         "GroupBox1",   QRect(4, 98, 790, 78),        "Krypter",  true},
    {  "txtFileToEncrypt", QRect(128, 20, 532, 21),               "",  true},
    {"txtEncryptToFolder", QRect(128, 45, 532, 21),               "",  true},
    {  "btnFileToEncrypt", QRect(663, 20,  30, 21),            "...", false},
    {"btnEncryptToFolder", QRect(663, 47,  30, 21),            "...", false},
    {        "btnEncrypt", QRect(699, 32,  83, 25),   "&Krypter fil", false},
};

class ControlLayoutTest : public TAppFixture, public testing::WithParamInterface<TControlCase>
{
};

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
    hoved.show();
    auto* control = hoved.findChild<QWidget*>(QString::fromLatin1(c.Name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(CaptionOf(control), QString::fromUtf8(c.Caption));
    EXPECT_EQ(control->font().pixelSize(), 11);
    EXPECT_EQ(control->font().bold(), qobject_cast<QGroupBox*>(control) != nullptr);
    EXPECT_EQ(control->geometry(), c.Geometry);

    hoved.resize(hoved.width() + 100, hoved.height() + 40);
    QRect widened = c.Geometry;
    if (c.Stretches) {
        widened.setWidth(widened.width() + 100);
    } else {
        widened.moveLeft(widened.left() + 100);
    }
    EXPECT_EQ(control->geometry(), widened) << "nothing is anchored to the bottom";
}

INSTANTIATE_TEST_SUITE_P(Layout, ControlLayoutTest, testing::ValuesIn(ControlCases),
                         [](const testing::TestParamInfo<TControlCase>& info) { return info.param.Name; });

TEST_F(MainWindowTest, LabelsMenuAndTabOrder)
{
    THoved hoved;
    hoved.show();
    EXPECT_EQ(hoved.centralWidget()->size(), QSize(802, hoved.height() - Controls(hoved).MainMenu1->height()));

    const struct
    {
        QLabel* Label;
        QGroupBox* Box;
        const char* Caption;
        QPoint Pos;
    } labels[] = {
        {Controls(hoved).Label4, Controls(hoved).GroupBox2,             "Kry&ptert fil", {10, 22}},
        {Controls(hoved).Label3, Controls(hoved).GroupBox2, "&Mappe for dekryptert fil", {10, 45}},
        {Controls(hoved).Label2, Controls(hoved).GroupBox1,   "Fil &som skal krypteres", {10, 26}},
        {Controls(hoved).Label1, Controls(hoved).GroupBox1,   "Mappe for k&ryptert fil", {10, 49}},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.Label->text(), QString::fromUtf8(l.Caption));
        EXPECT_EQ(l.Label->parentWidget(), l.Box) << l.Caption;
        EXPECT_EQ(l.Label->pos(), l.Pos) << l.Caption;
        EXPECT_FALSE(l.Label->font().bold()) << l.Caption;
    }

    EXPECT_EQ(Controls(hoved).MainMenu1->objectName(), QStringLiteral("MainMenu1"));
    const QList<QAction*> menus = Controls(hoved).MainMenu1->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->menu(), Controls(hoved).Fil1);
    EXPECT_EQ(menus[1]->menu(), Controls(hoved).mnuHjelp);
    EXPECT_EQ(Controls(hoved).Fil1->title(), QStringLiteral("&Fil"));
    EXPECT_EQ(Controls(hoved).mnuHjelp->title(), QStringLiteral("&Hjelp"));
    EXPECT_EQ(Controls(hoved).Fil1->actions(),
              (QList<QAction*>{Controls(hoved).mnuAssosier, Controls(hoved).mnuFjernAssosiasjon,
                               Controls(hoved).mnuOppdater}));
    EXPECT_EQ(Controls(hoved).mnuHjelp->actions(),
              (QList<QAction*>{Controls(hoved).mnuFjernhjelp, Controls(hoved).Om1}));
    EXPECT_EQ(Controls(hoved).mnuAssosier->text(), QStringLiteral("&Assosier med .zervalarkot filer"));
    EXPECT_EQ(Controls(hoved).mnuFjernAssosiasjon->text(), QStringLiteral("&Fjern assosiasjon med .zervalarkot filer"));
    EXPECT_EQ(Controls(hoved).mnuFjernAssosiasjon->objectName(), QStringLiteral("mnuFjernAssosiasjon"));
    EXPECT_EQ(Controls(hoved).mnuOppdater->text(), QStringLiteral("&Oppdater programmet"));
    EXPECT_EQ(Controls(hoved).mnuFjernhjelp->text(), QStringLiteral("&Fjernhjelp"));
    EXPECT_EQ(Controls(hoved).Om1->text(), QStringLiteral("&Om"));

    // Tab order: the "Krypter" box, then the "Dekrypter" box, each in its own order.
    const std::vector<QWidget*> expected = {Controls(hoved).btnEncrypt,         Controls(hoved).txtEncryptToFolder,
                                            Controls(hoved).txtFileToEncrypt,   Controls(hoved).btnFileToEncrypt,
                                            Controls(hoved).btnEncryptToFolder, Controls(hoved).btnDecrypt,
                                            Controls(hoved).txtDecryptToFolder, Controls(hoved).txtEncryptedFile,
                                            Controls(hoved).btnEncryptedFile,   Controls(hoved).btnDecryptToFolder};
    std::vector<QWidget*> order = {expected[0]};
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
    QPushButton* THovedControls::*Button;
    QLineEdit* THovedControls::*Field;
    const char* Title;
    const char* Filter; // nullptr for the folder buttons
};

void PrintTo(const TBrowseCase& c, std::ostream* os) { *os << c.Name; }

const TBrowseCase BrowseCases[] = {
    {  "EncryptedFile",   &THovedControls::btnEncryptedFile,   &THovedControls::txtEncryptedFile,
     "Velg fil som skal dekrypteres.", "Zerva kryptert (*.zervalarkot)"},
    {  "FileToEncrypt",   &THovedControls::btnFileToEncrypt,   &THovedControls::txtFileToEncrypt,
     "Velg fil som skal krypteres.",                 "Alle filer (*)"  },
    {"DecryptToFolder", &THovedControls::btnDecryptToFolder, &THovedControls::txtDecryptToFolder,
     "Velg mappe for dekryptert fil",                          nullptr },
    {"EncryptToFolder", &THovedControls::btnEncryptToFolder, &THovedControls::txtEncryptToFolder,
     "Velg mappe for kryptert fil",                          nullptr   },
};

class BrowseTest : public TAppFixture, public testing::WithParamInterface<TBrowseCase>
{
protected:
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
        OnNextModal([&seen, choose](QWidget* modal) {
            auto* dlg = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dlg, nullptr);
            seen = {dlg->windowTitle(), dlg->directory().absolutePath(), dlg->nameFilters(), dlg->fileMode(),
                    !dlg->testOption(QFileDialog::DontUseNativeDialog)};
            if (choose.isEmpty()) {
                dlg->reject();
            } else {
                dlg->selectFile(choose);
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
    const std::string target = IsFileButton() ? FDir.Write("start/valgt.zervalarkot", "x") : FDir.Mkdir("start/valgt");
    THoved hoved;
    QLineEdit* field = Controls(hoved).*c.Field;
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
    EXPECT_EQ(field->text(), QString::fromStdString(target));
}

// Several files chosen in the encrypt field's dialog go into one package, as dropped files do.
TEST_F(TAppFixture, SeveralFilesChosenForEncryptionGoIntoOnePackage)
{
    const std::string a = FDir.Write("valg/a.txt", "a");
    const std::string b = FDir.Write("valg/b.txt", "b");
    const std::string out = FDir.Mkdir("ut");
    THoved hoved;
    hoved.SetPassword(QStringLiteral("x"));
    testing_support::WriteFile(FIni, "[Password]\nhash=na\n");
    OnNextModal([](QWidget* modal) {
        auto* dlg = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dlg, nullptr);
        dlg->selectFile(QStringLiteral("\"a.txt\" \"b.txt\""));
        QMetaObject::invokeMethod(dlg, "accept");
    });
    Controls(hoved).txtFileToEncrypt->setText(QString::fromStdString(FDir / "valg/"));
    Controls(hoved).btnFileToEncrypt->click();
    EXPECT_EQ(Controls(hoved).txtFileToEncrypt->text(), QString::fromStdString(a + ";" + b));
    Controls(hoved).txtEncryptToFolder->setText(QString::fromStdString(out));
    Controls(hoved).btnEncrypt->click();
    ASSERT_EQ(FUi.Shown.size(), 1u);
    const std::string done = "Filen er ferdig kryptert: ";
    ASSERT_EQ(FUi.Shown[0].Text.rfind(done, 0), 0) << FUi.Shown[0].Text;
    const std::string package = FUi.Shown[0].Text.substr(done.size());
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
    const QString gone = QString::fromStdString(FDir / "gone/deeper/pakke.zervalarkot");
    field->setText(gone);
    const TSeen seen = Browse(hoved, QString());
    EXPECT_EQ(seen.Directory, QString::fromStdString(platform::GetCurrentDir()));
    EXPECT_EQ(field->text(), gone);
}

TEST_P(BrowseTest, RootStartsAtRoot)
{
    THoved hoved;
    QLineEdit* field = Controls(hoved).*GetParam().Field;
    field->setText(IsFileButton() ? QStringLiteral("/fil.txt") : QStringLiteral("/"));
    EXPECT_EQ(Browse(hoved, QString()).Directory, QStringLiteral("/"));
}

INSTANTIATE_TEST_SUITE_P(Buttons, BrowseTest, testing::ValuesIn(BrowseCases),
                         [](const testing::TestParamInfo<TBrowseCase>& info) { return info.param.Name; });

} // namespace
