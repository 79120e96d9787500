// WindowUseTest.cpp -- the windows as a desktop user meets them: names with ";" and markup, drops,
// the keyboard, Norwegian dialog texts and what a screen reader hears.
#include "HovedControls.h"
#include "PackageFixture.h"
#include "WaylandTests.h"

#include "app/NorwegianTexts.h"
#include "app/TLaunchProgress.h"
#include "app/TPasswordDlg.h"
#include "app/TQtUserInterface.h"
#include "package/PackageTexts.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <map>
#include <ostream>
#include <set>

namespace {

// The tests drive a real THoved through its fields, buttons, events and modal dialogs, then judge
// it by what a user would notice: message texts, field contents, the files that come out of a
// package, and accessible names. WindowUseTest starts a test with no arguments and a password set,
// and the messages of the window under test are recorded in FUi.Shown. Modal boxes block their
// caller, so OnNextModal is given its handler before the call that opens the box, and the handler
// both reads the box and closes it. The drop cases run from a table, with the source folder's path
// filled in at run time. Contents undoes an encryption, so a test compares file names and bytes
// and not just the success message.
LARKOT_ALSO_ON_WAYLAND("Drops/DropTest.*");

using testing_support::ReadFile;

// Restores a package into a fresh folder and answers the files that came out with their contents.
std::map<std::string, std::string> Contents(const std::string& package)
{
    testing_support::TTempDir into;
    platform::TRecordingUserInterface ui;
    // The restore reports to a recorder of its own, so its messages do not mix with those the
    // tests count in FUi.Shown. The recorder is declared first and so outlives the scope that uses
    // it.
    platform::TScopedUserInterface use(ui);
    // EXPECT and not ASSERT, since googletest's ASSERT macros cannot be used in a function that
    // returns a value. After a failed restore the map holds whatever did come out, so the caller's
    // comparison shows the difference too.
    EXPECT_EQ(THoved::Decrypt(PackagePassword, package, into.Path()), TPackageResult::Done) << package;
    std::map<std::string, std::string> files;
    // The folder is read flat, without descending. If it cannot be opened the answer is an empty
    // map, which fails against any expected file.
    if (DIR* d = opendir(into.Path().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                files[name] = ReadFile(into / name);
            }
        }
        closedir(d);
    }
    return files;
}

class WindowUseTest : public TPackageFixture
{
protected:
    // The base class is set up first. The password is the one Contents decrypts with, so what a
    // test encrypts through the window can be restored and compared.
    void SetUp() override
    {
        TPackageFixture::SetUp();
        FHoved.SetArguments({});
        FHoved.SetPassword(QString::fromStdString(PackagePassword));
    }

    THoved FHoved;

    // Must stay declared after FHoved: members are initialised in the order of declaration, and
    // this one is built from the finished window.
    THovedControls FControls{FHoved};
};

// --- names with ";" and markup ---

TEST_F(WindowUseTest, ASemicolonNameIsPackedAsItselfFromTheWindowAndTheLaunch)
{
    // The neighbours the name would split into are there too, so a split would pack them.
    const std::string odd = FSource.Write("rapport;notat.txt", "hele navnet");
    FSource.Write("notat.txt", "naboen");
    FSource.Write("rapport", "den andre naboen");

    FControls.txtFileToEncrypt->setText(QString::fromStdString(odd));
    FControls.txtEncryptToFolder->setText(QString::fromStdString(FOut.Path()));
    FControls.btnEncrypt->click();
    // The package is named after the source file, then the clock's time, then the extension. At
    // 12:00:00 on 5 January 2024 that gives "rapport;notat.txt_2024.01.05_12.00.00.zervalarkot".
    const std::string fromWindow = FOut / "rapport;notat.txt_2024.01.05_12.00.00.zervalarkot";
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Filen er ferdig kryptert: " + fromWindow);
    // The whole map is compared, so an extra file fails as well. A name split at ";" would bring
    // out "rapport" and "notat.txt" with the neighbours' texts.
    EXPECT_EQ(Contents(fromWindow), (std::map<std::string, std::string>{{"rapport;notat.txt", "hele navnet"}}));

    // One second later than the package above, so the launch's package gets 12.00.01 in its name.
    // The launch is given no output folder, and its package is expected beside the source file in
    // FSource, not in FOut.
    platform::TScopedClock later(platform::LocalTime(2024, 1, 5, 12, 0, 1));
    THoved launch;
    launch.SetPassword(QString::fromStdString(PackagePassword));
    launch.SetArguments({QString::fromStdString(odd)});
    launch.Start();
    const std::string fromLaunch = FSource / "rapport;notat.txt_2024.01.05_12.00.01.zervalarkot";
    EXPECT_EQ(Contents(fromLaunch), (std::map<std::string, std::string>{{"rapport;notat.txt", "hele navnet"}}));
}

TEST_F(WindowUseTest, MessageBoxesShowMarkupInNamesLiterally)
{
    TQtUserInterface ui;
    // Text that automatic detection would treat as rich text: <u> would underline and "&amp;"
    // would shrink to "&", so the user would read another name than the file has.
    const std::string text = "Filen er ferdig kryptert: /tmp/<u>viktig</u>.txt &amp; <b>mer</b>";
    QString shown;
    // Both formats start as AutoText, the value the test must not find. If the label is never
    // reached, labelFormat keeps it and the expectation below fails.
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat labelFormat = Qt::AutoText;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        format = box->textFormat();
        // "qt_msgbox_label" is the object name Qt itself gives the message box's text label. The
        // label is checked besides the box because it is what draws the text.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            labelFormat = label->textFormat();
        }
        box->accept();
    });
    ui.MessageBox(text, package_texts::AppTitle, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_EQ(shown.toStdString(), text);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(labelFormat, Qt::PlainText);
    EXPECT_EQ(FControls.lblProgressFile->textFormat(), Qt::PlainText);
}

TEST(MessageTextTest, TheProgramsLineBreaksAreOneBreakEach)
{
    // "\n\r" counts as one break, while a lone "\r" or "\n" is one each. Turning each "\r" into
    // "\n" by itself would make the first case "a\n\nb"; in the last case two pairs must give two
    // breaks, not four.
    EXPECT_EQ(MessageText("a\n\rb"), QStringLiteral("a\nb"));
    EXPECT_EQ(MessageText("a\rb"), QStringLiteral("a\nb"));
    EXPECT_EQ(MessageText("a\nb"), QStringLiteral("a\nb"));
    EXPECT_EQ(MessageText("a\n\r\n\rb"), QStringLiteral("a\n\nb"));
}

// --- drops ---

enum class TDropOn { Window, EncryptedFile, DecryptToFolder, FileToEncrypt, EncryptToFolder };

// One drop and the state it must leave behind. An empty text means the field is empty afterwards,
// not that it goes unchecked: FileOnFolderField drops a.txt on a folder field, expects that field
// to stay empty and the path to appear in FileToEncrypt.
struct TDropCase
{
    const char* Name;
    std::vector<const char*> Items; // names in the source folder; "http:" items are taken as they are
    TDropOn On;
    bool Accepted;
    const char* EncryptedFile; // the fields afterwards ("" unchanged = empty), {src} expanded
    const char* FileToEncrypt;
    const char* FolderField; // the field dropped on, when it is a folder field
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// TDropCase. Without it a failing case is printed as raw bytes.
void PrintTo(const TDropCase& c, std::ostream* os) { *os << c.Name; }

// The rows fix where a drop ends up: a single package goes to the encrypted file field even when
// dropped on the other side, and several files are joined with ";" for encryption even with a
// package among them. A folder is taken when it comes alone to a folder field. A web address or a
// missing file refuses the whole drop, also when a good file comes with it.
const TDropCase DropCases[] = {
    {"PackageOnWindow", {"p.zervalarkot"}, TDropOn::Window, true, "{src}/p.zervalarkot", "", ""},
    {"PackageOnItsField", {"p.zervalarkot"}, TDropOn::EncryptedFile, true, "{src}/p.zervalarkot", "", ""},
    {"PackageOnTheOtherField", {"p.zervalarkot"}, TDropOn::FileToEncrypt, true, "{src}/p.zervalarkot", "", ""},
    {"FileOnWindow", {"a.txt"}, TDropOn::Window, true, "", "{src}/a.txt", ""},
    {"FileOnPackageField", {"a.txt"}, TDropOn::EncryptedFile, true, "", "{src}/a.txt", ""},
    {"FileOnFolderField", {"a.txt"}, TDropOn::EncryptToFolder, true, "", "{src}/a.txt", ""},
    {"SeveralFiles",
     {"a.txt", "b.txt", "p.zervalarkot"},
     TDropOn::FileToEncrypt,
     true,
     "",
     "{src}/a.txt;{src}/b.txt;{src}/p.zervalarkot",
     ""},
    {"FolderOnEncryptFolderField", {"mappe"}, TDropOn::EncryptToFolder, true, "", "", "{src}/mappe"},
    {"FolderOnDecryptFolderField", {"mappe"}, TDropOn::DecryptToFolder, true, "", "", "{src}/mappe"},
    {"FolderOnWindow", {"mappe"}, TDropOn::Window, false, "", "", ""},
    {"FolderWithFile", {"mappe", "a.txt"}, TDropOn::EncryptToFolder, false, "", "", ""},
    {"WebAddress", {"http://example.com/a.txt"}, TDropOn::FileToEncrypt, false, "", "", ""},
    {"WebAddressWithFile", {"a.txt", "http://example.com/a.txt"}, TDropOn::Window, false, "", "", ""},
    {"MissingFile", {"borte.txt"}, TDropOn::FileToEncrypt, false, "", "", ""},
};

// WithParamInterface is added to the existing fixture because TestWithParam would bring in a
// second testing::Test base.
class DropTest : public WindowUseTest, public testing::WithParamInterface<TDropCase>
{
protected:
    // The table is built before any window exists, so a row can only name its target; this finds
    // the widget of the window under test.
    QWidget* Target(TDropOn on)
    {
        switch (on) {
        case TDropOn::Window:
            return &FHoved;
        case TDropOn::EncryptedFile:
            return FControls.txtEncryptedFile;
        case TDropOn::DecryptToFolder:
            return FControls.txtDecryptToFolder;
        case TDropOn::FileToEncrypt:
            return FControls.txtFileToEncrypt;
        case TDropOn::EncryptToFolder:
            return FControls.txtEncryptToFolder;
        }
        return nullptr;
    }

    // Fills in the source folder, whose path is known only at run time. With /tmp/x,
    // "{src}/a.txt;{src}/b.txt" becomes "/tmp/x/a.txt;/tmp/x/b.txt". The 5 is the length of
    // "{src}". Each search starts from the beginning again, so the loop ends only because the
    // folder's path does not itself contain "{src}".
    std::string Expand(const char* text) const
    {
        std::string out = text;
        for (size_t at; (at = out.find("{src}")) != std::string::npos;) {
            out.replace(at, 5, FSource.Path());
        }
        return out;
    }
};

TEST_P(DropTest, SetsPathsNeverUrlText)
{
    const TDropCase& c = GetParam();
    // The same files are there for every row. "borte.txt" is left out on purpose: it is the path
    // that leads nowhere in MissingFile.
    FSource.Write("a.txt", "a");
    FSource.Write("b.txt", "b");
    FSource.Write("p.zervalarkot", "p");
    ASSERT_EQ(mkdir((FSource / "mappe").c_str(), 0700), 0);
    QList<QUrl> urls;
    for (const char* item : c.Items) {
        const std::string name = item;
        // rfind with position 0 can match only at the start, so this is a prefix test. Other items
        // become file URLs inside the source folder, whether or not the file exists.
        urls.append(name.rfind("http:", 0) == 0 ? QUrl(QString::fromStdString(name))
                                                : QUrl::fromLocalFile(QString::fromStdString(FSource / name)));
    }
    QMimeData data;
    data.setUrls(urls); // text/uri-list, as the file managers send it
    QWidget* target = Target(c.On);

    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_EQ(enter.isAccepted(), c.Accepted) << "the cursor shows whether the drop is taken";
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_EQ(drop.isAccepted(), c.Accepted);
    // The window may put off what it has to say until the drop is over, so the queue is run before
    // checking that nothing was said.
    QCoreApplication::processEvents();
    EXPECT_TRUE(FUi.Shown.empty());

    EXPECT_EQ(FControls.txtEncryptedFile->text().toStdString(), Expand(c.EncryptedFile));
    EXPECT_EQ(FControls.txtFileToEncrypt->text().toStdString(), Expand(c.FileToEncrypt));
    // Only the folder field dropped on is held against FolderField; the other must be empty. When
    // the target is neither of them, both must be.
    for (QLineEdit* folder : {FControls.txtEncryptToFolder, FControls.txtDecryptToFolder}) {
        EXPECT_EQ(folder->text().toStdString(), folder == target ? Expand(c.FolderField) : "");
    }
}

// The row's name becomes the last part of the test's name, so names must be unique and without
// spaces or punctuation. "Drops" is also the first part of the pattern given to
// LARKOT_ALSO_ON_WAYLAND, and the two must be changed together.
INSTANTIATE_TEST_SUITE_P(Drops, DropTest, testing::ValuesIn(DropCases),
                         [](const testing::TestParamInfo<TDropCase>& info) { return info.param.Name; });

// A folder dragged over "Fil som skal krypteres" is taken, so that its drop can say why it sets
// nothing: once the drop is over (a box inside it would hold the file manager up).
TEST_F(WindowUseTest, AFolderDroppedOnTheFileFieldSaysOnlyFilesCanBeEncrypted)
{
    FSource.Write("a.txt", "a");
    ASSERT_EQ(mkdir((FSource / "mappe").c_str(), 0700), 0);
    for (const std::vector<std::string>& items : {std::vector<std::string>{"mappe"}, {"a.txt", "mappe"}}) {
        SCOPED_TRACE(items.size());
        // The recorder lives through both rounds, and the count of one below is per round.
        FUi.Shown.clear();
        QList<QUrl> urls;
        for (const std::string& item : items) {
            urls.append(QUrl::fromLocalFile(QString::fromStdString(FSource / item)));
        }
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(FControls.txtFileToEncrypt, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(FControls.txtFileToEncrypt, &drop);
        EXPECT_FALSE(drop.isAccepted()) << "the drop sets nothing";
        EXPECT_TRUE(FUi.Shown.empty()) << "nothing is said inside the drop";
        // The message must come from the event queue: none before this call, exactly one after it.
        // In the second round a.txt is not kept either, so a mixed drop is refused as a whole.
        QCoreApplication::processEvents();
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, "Bare filer kan krypteres, ikke mapper.");
        EXPECT_TRUE(FControls.txtFileToEncrypt->text().isEmpty());
    }
}

TEST_F(WindowUseTest, SeveralDroppedFilesBecomeOnePackageOfAllOfThem)
{
    const std::string a = FSource.Write("a;b.txt", "en");
    const std::string b = FSource.Write("c.txt", "to");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b))});
    // A drop always follows the drag's entry, which makes the field the drop's target.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(FControls.txtFileToEncrypt, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(FControls.txtFileToEncrypt, &drop);
    FControls.txtEncryptToFolder->setText(QString::fromStdString(FOut.Path()));
    // The ";" inside the first name looks just like the separator. Cut at each ";", the field
    // would give three pieces ending in "a", "b.txt" and "c.txt"; the package below must hold two
    // files, and it is named after the first of them.
    EXPECT_EQ(FControls.txtFileToEncrypt->text().toStdString(), a + ";" + b);
    FControls.btnEncrypt->click();
    const std::string package = FOut / "a;b.txt_2024.01.05_12.00.00.zervalarkot";
    ASSERT_EQ(FUi.Shown.size(), 1u);
    EXPECT_EQ(FUi.Shown[0].Text, "Filen er ferdig kryptert: " + package);
    EXPECT_EQ(Contents(package), (std::map<std::string, std::string>{{"a;b.txt", "en"}, {"c.txt", "to"}}));
}

// --- the keyboard ---

TEST_F(WindowUseTest, EnterAndSpacePressTheFocusedButtonEnterInAFieldItsPanelsButton)
{
    FHoved.show();
    FHoved.activateWindow();
    // A widget gets keyboard focus only in an active window, so the key presses must wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FHoved));
    // The fields are empty, so a press goes no further than its message, and the message tells
    // which button was pressed: "Velg ny fil." comes from decrypting, "Velg fil." from encrypting.
    // Key_Return is the main key and Key_Enter the one on the keypad.
    const struct
    {
        QWidget* Focus;
        Qt::Key Key;
        const char* Shown;
    } presses[] = {
        {FControls.btnDecrypt, Qt::Key_Return, "Filen finnes ikke! Velg ny fil."},
        {FControls.btnDecrypt, Qt::Key_Enter, "Filen finnes ikke! Velg ny fil."},
        {FControls.btnDecrypt, Qt::Key_Space, "Filen finnes ikke! Velg ny fil."},
        {FControls.btnEncrypt, Qt::Key_Return, "Filen finnes ikke! Velg fil."},
        {FControls.btnEncrypt, Qt::Key_Space, "Filen finnes ikke! Velg fil."},
        {FControls.txtEncryptedFile, Qt::Key_Return, "Filen finnes ikke! Velg ny fil."},
        {FControls.txtDecryptToFolder, Qt::Key_Enter, "Filen finnes ikke! Velg ny fil."},
        {FControls.txtFileToEncrypt, Qt::Key_Return, "Filen finnes ikke! Velg fil."},
        {FControls.txtEncryptToFolder, Qt::Key_Return, "Filen finnes ikke! Velg fil."},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.Focus->objectName().toStdString());
        FUi.Shown.clear();
        press.Focus->setFocus();
        QTest::keyClick(press.Focus, press.Key);
        // Exactly one message: none means the key did nothing, two that one press set off the
        // button twice.
        ASSERT_EQ(FUi.Shown.size(), 1u);
        EXPECT_EQ(FUi.Shown[0].Text, press.Shown);
    }
}

TEST_F(WindowUseTest, EnterOnTheLoginsAvbrytCancelsEnterElsewhereLogsIn)
{
    for (const bool onCancel : {true, false}) {
        TPasswordDlg dlg;
        dlg.show();
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        // The cast gives both branches a common type. Nothing is typed in the password field, so
        // Enter there is expected to accept the dialog even when it is empty.
        QWidget* focus = onCancel ? static_cast<QWidget*>(dlg.CancelBtn) : dlg.txtPassword;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), onCancel ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
    }
}

// The letter after each '&' of the texts; fails on a text without one.
std::vector<QChar> Mnemonics(const QStringList& texts)
{
    std::vector<QChar> letters;
    for (const QString& text : texts) {
        const int at = text.indexOf(QLatin1Char('&'));
        EXPECT_GE(at, 0) << text.toStdString() << " has no mnemonic";
        // An '&' at the very end has no letter after it and adds nothing. Letters are lowered
        // because Alt with a letter ignores case, so "&Fil" and "a&f" would collide on 'f'.
        if (at >= 0 && at + 1 < text.size()) {
            letters.push_back(text.at(at + 1).toLower());
        }
    }
    return letters;
}

void ExpectUnique(const std::vector<QChar>& letters, const char* where)
{
    // A set drops repeats, so the sizes differ when a letter is used twice: f, h, f gives 2
    // against 3.
    EXPECT_EQ(std::set<QChar>(letters.begin(), letters.end()).size(), letters.size()) << where;
}

TEST_F(WindowUseTest, MnemonicsAreThereAndUniquePerWindowAndMenu)
{
    // Menu titles and buttons are checked together, as they answer to Alt in the same window. The
    // items of a menu compete only with each other and get a check per menu. A separator has no
    // text, so adding one to these menus would fail Mnemonics.
    QStringList window = {FControls.Fil1->title(), FControls.mnuHjelp->title(), FControls.btnEncrypt->text(),
                          FControls.btnDecrypt->text(), FControls.btnCancel->text()};
    ExpectUnique(Mnemonics(window), "main window");
    for (QMenu* menu : {FControls.Fil1, FControls.mnuHjelp}) {
        QStringList items;
        for (QAction* action : menu->actions()) {
            items.append(action->text());
        }
        ExpectUnique(Mnemonics(items), menu->objectName().toUtf8().constData());
    }
    TPasswordDlg dlg;
    ExpectUnique(Mnemonics({dlg.OKBtn->text(), dlg.CancelBtn->text()}), "login");
}

TEST_F(WindowUseTest, TheLoginIsFixedWithoutMinimiseOrMaximiseAndItsTitleFits)
{
    TPasswordDlg dlg;
    const QString title = QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear);
    dlg.SetTitle(title);
    EXPECT_EQ(dlg.windowTitle(), title);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the dialog.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    EXPECT_GE(dlg.width(), 206);
    EXPECT_GT(dlg.width(), dlg.fontMetrics().horizontalAdvance(title));
    // Still centred: the margins left and right of the controls are equal within a pixel.
    EXPECT_NEAR(dlg.txtPassword->x(), dlg.width() - dlg.txtPassword->geometry().right() - 1, 1);
}

TEST_F(WindowUseTest, AtItsMinimumSizeNoControlOfTheMainWindowOverlapsAnother)
{
    FHoved.show();
    // Asks for less than the window allows, and Qt holds the size at the minimum. The next line
    // therefore also fails if the minimum is ever set below 100 in either direction.
    FHoved.resize(100, 100);
    EXPECT_EQ(FHoved.size(), FHoved.minimumSize());
    FControls.ProgressStrip->show(); // as during an operation
    QCoreApplication::processEvents();
    std::vector<QWidget*> controls = {FControls.GroupBox1, FControls.GroupBox2, FControls.ProgressStrip};
    for (QWidget* parent : {static_cast<QWidget*>(FControls.GroupBox1), static_cast<QWidget*>(FControls.GroupBox2),
                            FControls.ProgressStrip}) {
        std::vector<QWidget*> children;
        // Only direct children are taken, since their geometries share the parent's coordinates
        // and can be compared. Labels and hidden children are left out.
        for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden() && !qobject_cast<QLabel*>(child)) {
                children.push_back(child);
            }
        }
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_TRUE(parent->rect().contains(children[i]->geometry())) << children[i]->objectName().toStdString();
            // A control squeezed to almost nothing overlaps no other, so a least width is required
            // as well.
            EXPECT_GT(children[i]->width(), 20) << children[i]->objectName().toStdString();
            for (size_t j = i + 1; j < children.size(); ++j) {
                EXPECT_FALSE(children[i]->geometry().intersects(children[j]->geometry()))
                    << children[i]->objectName().toStdString() << " / " << children[j]->objectName().toStdString();
            }
        }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()));
        }
        EXPECT_LE(controls[i]->geometry().bottom(), FHoved.centralWidget()->height());
    }
}

// --- Norwegian dialog texts ---

// The visible texts of a dialog's labels and buttons, without '&'.
std::set<QString> DialogTexts(QWidget* dialog)
{
    std::set<QString> texts;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // isVisibleTo leaves out parts the dialog keeps hidden. The text is copied before remove,
        // which changes the string in place, and without '&' a button "&Velg" matches "Velg".
        if (label->isVisibleTo(dialog) && !label->text().isEmpty()) {
            texts.insert(QString(label->text()).remove(QLatin1Char('&')));
        }
    }
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(dialog) && !button->text().isEmpty()) {
            texts.insert(QString(button->text()).remove(QLatin1Char('&')));
        }
    }
    return texts;
}

TEST_F(WindowUseTest, FileAndFolderDialogsSpeakNorwegian)
{
    const struct
    {
        QPushButton* Browse;
        std::set<QString> Expected;
    } cases[] = {
        {FControls.btnFileToEncrypt,
         {QStringLiteral("S\u00f8k i:"), QStringLiteral("Filnavn:"), QStringLiteral("Filtype:"),
          QStringLiteral("\u00c5pne"), QStringLiteral("Avbryt")}},
        {FControls.btnEncryptToFolder,
         {QStringLiteral("S\u00f8k i:"), QStringLiteral("Mappe:"), QStringLiteral("Velg"), QStringLiteral("Avbryt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Browse->objectName().toStdString());
        std::set<QString> texts;
        // click() returns only when the dialog has closed, so the handler must reject it, and
        // texts is filled by the time the checks below run. The labels are found only because the
        // dialog is made of Qt widgets; a native one would have none.
        OnNextModal([&](QWidget* modal) {
            texts = DialogTexts(modal);
            qobject_cast<QDialog*>(modal)->reject();
        });
        c.Browse->click();
        for (const QString& expected : c.Expected) {
            EXPECT_TRUE(texts.count(expected)) << expected.toStdString();
        }
        // The texts Qt's own dialog shows when it is not translated. The list above proves the
        // Norwegian texts are there, this one that no English one is left beside them.
        for (const char* english :
             {"Look in:", "File name:", "Files of type:", "Open", "Cancel", "Choose", "Directory:"}) {
            EXPECT_FALSE(texts.count(QString::fromLatin1(english))) << english;
        }
    }
}

// --- screen readers ---

struct TAccessibleControl
{
    QAccessible::Role Role;
    QString Name;
};

// Every button, field, progress bar and menu item under the interface, with its name.
void CollectControls(QAccessibleInterface* iface, std::vector<TAccessibleControl>& out, int depth = 0)
{
    // An element may have no interface, and the depth limit ends the walk should the tree be very
    // deep or lead back to itself.
    if (!iface || depth > 20) {
        return;
    }
    switch (iface->role()) {
    case QAccessible::PushButton:
    case QAccessible::EditableText:
    case QAccessible::ProgressBar:
    case QAccessible::MenuItem:
        // An invisible control is not collected, but its children are still visited below.
        if (!iface->state().invisible) {
            out.push_back({iface->role(), iface->text(QAccessible::Name)});
        }
        break;
    default:
        break;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        CollectControls(iface->child(i), out, depth + 1);
    }
}

void ExpectNamedUniquely(QWidget* window)
{
    std::vector<TAccessibleControl> controls;
    CollectControls(QAccessible::queryAccessibleInterface(window), controls);
    // Without this, a window that gives no interface would pass with nothing checked. Names must
    // differ across roles too: a field and a button with the same name sound alike.
    EXPECT_FALSE(controls.empty());
    std::set<QString> names;
    for (const auto& control : controls) {
        EXPECT_FALSE(control.Name.trimmed().isEmpty()) << "role " << control.Role;
        EXPECT_TRUE(names.insert(control.Name).second) << control.Name.toStdString() << " twice";
    }
}

TEST_F(WindowUseTest, EveryControlHasItsOwnAccessibleName)
{
    // Window and strip are shown first because CollectControls skips what is invisible, and the
    // progress controls would otherwise go unchecked.
    FHoved.show();
    FControls.ProgressStrip->show();
    ExpectNamedUniquely(&FHoved);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(FControls.btnEncryptedFile)->text(QAccessible::Name),
              QStringLiteral("Velg kryptert fil"));
    EXPECT_EQ(FControls.btnDecryptToFolder->toolTip(), QStringLiteral("Velg mappe for dekryptert fil"));
    // The buddy is the field a label belongs to. It must be read out with the label's text,
    // without the '&' that only marks the mnemonic.
    for (QLabel* label : {FControls.Label1, FControls.Label2, FControls.Label3, FControls.Label4}) {
        ASSERT_NE(label->buddy(), nullptr);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(label->buddy())->text(QAccessible::Name),
                  QString(label->text()).remove(QLatin1Char('&')));
    }
    FControls.ProgressBar->setValue(42);
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(FControls.ProgressBar);
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->currentValue().toInt(), 42);

    TPasswordDlg dlg;
    dlg.show();
    ExpectNamedUniquely(&dlg);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dlg.txtPassword)->text(QAccessible::Name),
              QStringLiteral("Oppgi passord"));

    TLaunchProgress launch([] {});
    launch.SetProgress(10, QStringLiteral("stor.bin"));
    launch.show();
    ExpectNamedUniquely(&launch);
}

TEST_F(WindowUseTest, TheNoticeExposesItsTextAndItsButtonsAreJaAndNei)
{
    TQtUserInterface ui;
    std::vector<TAccessibleControl> controls;
    QString texts;
    OnNextModal([&](QWidget* modal) {
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(modal);
        CollectControls(box, controls);
        for (int i = 0; i < box->childCount(); ++i) {
            if (box->child(i)->role() == QAccessible::StaticText) {
                texts += box->child(i)->text(QAccessible::Name);
            }
        }
        // Pressing Nei closes the box, and that is what makes MessageBox return IDNO. What is read
        // from the box must be copied out before this, as it is gone afterwards.
        qobject_cast<QMessageBox*>(modal)->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(ui.MessageBox("Zerva Larkot er for forrige skole\xC3\xA5r. Oppdatere?", package_texts::AppTitle,
                            platform::MB_YESNO | platform::MB_ICONWARNING),
              platform::IDNO);
    std::vector<QString> names;
    for (const auto& control : controls) {
        if (control.Role == QAccessible::PushButton) {
            names.push_back(control.Name);
        }
    }
    // The order of the buttons follows the platform's style, so the names are sorted before they
    // are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Ja"), QStringLiteral("Nei")}));
    EXPECT_TRUE(texts.contains(QStringLiteral("Oppdatere?"))) << texts.toStdString();
}

// --- the icon ---

TEST_F(WindowUseTest, EveryWindowShowsTheProgramsIconAtEverySize)
{
    TPasswordDlg dlg;
    TLaunchProgress launch([] {});
    for (QWidget* window :
         {static_cast<QWidget*>(&FHoved), static_cast<QWidget*>(&dlg), static_cast<QWidget*>(&launch)}) {
        // availableSizes tells which sizes the icon really holds. Asking for a pixmap would not,
        // since Qt scales a larger image down to the size wanted.
        const QList<QSize> sizes = window->windowIcon().availableSizes();
        for (const int size : {16, 32, 48, 64, 128, 256}) {
            EXPECT_TRUE(sizes.contains(QSize(size, size))) << window->objectName().toStdString() << " " << size;
        }
    }
    TQtUserInterface ui;
    QList<QSize> boxSizes;
    OnNextModal([&](QWidget* modal) {
        boxSizes = modal->windowIcon().availableSizes();
        qobject_cast<QMessageBox*>(modal)->accept();
    });
    ui.MessageBox("OK?", package_texts::AppTitle, platform::MB_OK);
    EXPECT_TRUE(boxSizes.contains(QSize(48, 48)));
}

} // namespace
