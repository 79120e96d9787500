// THoved.cpp -- the main window's layout, its create and close handlers and the browse buttons.
#include "app/THoved.h"

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/LarkotFonts.h"
#include "app/TAnchors.h"
#include "app/TLarkotApplication.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Stream.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <iterator>

namespace {

constexpr int DesignClientWidth = 802;
constexpr int DesignClientHeight = 183;
constexpr int DesignBoxWidth = 790;
constexpr int MinimumHeight = 250;
constexpr int NoPlaceMarker = -5000;
constexpr int DefaultPlace = 200;

QLabel* MakeLabel(QWidget* box, const char* name, const QString& caption, int left, int top)
{
    auto* label = new QLabel(caption, box);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(TahomaFont(11));
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLineEdit* MakeEdit(TAnchors& anchors, QWidget* box, const char* name, const QRect& design)
{
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(TahomaFont(11));
    anchors.Stretch(edit, design);
    return edit;
}

QPushButton* MakeButton(TAnchors& anchors, QWidget* box, const char* name, const QString& caption, const QRect& design)
{
    auto* button = new QPushButton(caption, box);
    button->setObjectName(QString::fromLatin1(name));
    button->setFont(TahomaFont(11));
    anchors.Move(button, design);
    return button;
}

QGroupBox* MakeBox(TAnchors& anchors, QWidget* client, const char* name, const QString& caption, int top)
{
    auto* box = new QGroupBox(caption, client);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(TahomaFont(11, true)); // the caption only: every control inside sets its own font
    box->resize(DesignBoxWidth, 78);
    anchors.Stretch(box, QRect(4, top, DesignBoxWidth, 78));
    return box;
}

} // namespace

THoved::THoved(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Hoved"));
    setFont(TahomaFont(11));

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Fil1 = MainMenu1->addMenu(QStringLiteral("Fil"));
    Fil1->setObjectName(QStringLiteral("Fil1"));
    mnuAssosier = Fil1->addAction(QStringLiteral("Assosier med .zervalarkot filer"), this,
                                  ReportingExceptions([this] { mnuAssosierClick(); }));
    mnuAssosier->setObjectName(QStringLiteral("mnuAssosier"));
    mnuOppdater = Fil1->addAction(QStringLiteral("Oppdater programmet"), this,
                                  ReportingExceptions([this] { mnuOppdaterClick(); }));
    mnuOppdater->setObjectName(QStringLiteral("mnuOppdater"));
    mnuHjelp = MainMenu1->addMenu(QStringLiteral("Hjelp"));
    mnuHjelp->setObjectName(QStringLiteral("mnuHjelp"));
    mnuFjernhjelp =
        mnuHjelp->addAction(QStringLiteral("Fjernhjelp"), this, ReportingExceptions([this] { mnuFjernhjelpClick(); }));
    mnuFjernhjelp->setObjectName(QStringLiteral("mnuFjernhjelp"));
    Om1 = mnuHjelp->addAction(QStringLiteral("Om"), this, ReportingExceptions([this] { mnuHjelpClick(); }));
    Om1->setObjectName(QStringLiteral("Om1"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->resize(DesignClientWidth, DesignClientHeight);
    setCentralWidget(client);
    auto* clientAnchors = new TAnchors(client, DesignClientWidth);

    GroupBox2 = MakeBox(*clientAnchors, client, "GroupBox2", QStringLiteral("Dekrypter"), 11);
    auto* decryptAnchors = new TAnchors(GroupBox2, DesignBoxWidth);
    Label4 = MakeLabel(GroupBox2, "Label4", QStringLiteral("Kryptert fil"), 10, 22);
    Label3 = MakeLabel(GroupBox2, "Label3", QStringLiteral("Mappe for dekryptert fil"), 10, 45);
    txtEncryptedFile = MakeEdit(*decryptAnchors, GroupBox2, "txtEncryptedFile", QRect(128, 17, 532, 21));
    txtDecryptToFolder = MakeEdit(*decryptAnchors, GroupBox2, "txtDecryptToFolder", QRect(128, 42, 532, 21));
    btnEncryptedFile =
        MakeButton(*decryptAnchors, GroupBox2, "btnEncryptedFile", QStringLiteral("..."), QRect(663, 18, 30, 21));
    btnDecryptToFolder =
        MakeButton(*decryptAnchors, GroupBox2, "btnDecryptToFolder", QStringLiteral("..."), QRect(663, 43, 30, 21));
    btnDecrypt =
        MakeButton(*decryptAnchors, GroupBox2, "btnDecrypt", QStringLiteral("Dekrypter fil"), QRect(699, 30, 83, 25));

    GroupBox1 = MakeBox(*clientAnchors, client, "GroupBox1", QStringLiteral("Krypter"), 98);
    auto* encryptAnchors = new TAnchors(GroupBox1, DesignBoxWidth);
    Label2 = MakeLabel(GroupBox1, "Label2", QStringLiteral("Fil som skal krypteres"), 10, 26);
    Label1 = MakeLabel(GroupBox1, "Label1", QStringLiteral("Mappe for kryptert fil"), 10, 49);
    txtFileToEncrypt = MakeEdit(*encryptAnchors, GroupBox1, "txtFileToEncrypt", QRect(128, 20, 532, 21));
    txtEncryptToFolder = MakeEdit(*encryptAnchors, GroupBox1, "txtEncryptToFolder", QRect(128, 45, 532, 21));
    btnFileToEncrypt =
        MakeButton(*encryptAnchors, GroupBox1, "btnFileToEncrypt", QStringLiteral("..."), QRect(663, 20, 30, 21));
    btnEncryptToFolder =
        MakeButton(*encryptAnchors, GroupBox1, "btnEncryptToFolder", QStringLiteral("..."), QRect(663, 47, 30, 21));
    btnEncrypt =
        MakeButton(*encryptAnchors, GroupBox1, "btnEncrypt", QStringLiteral("Krypter fil"), QRect(699, 32, 83, 25));

    // The "Krypter" box comes first, each box in its own order: action button, folder, file, browse buttons.
    QWidget* const tabOrder[] = {btnEncrypt,         txtEncryptToFolder, txtFileToEncrypt,   btnFileToEncrypt,
                                 btnEncryptToFolder, btnDecrypt,         txtDecryptToFolder, txtEncryptedFile,
                                 btnEncryptedFile,   btnDecryptToFolder};
    for (size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    btnEncrypt->setFocus();

    const struct
    {
        QPushButton* Button;
        void (THoved::*Handler)();
    } clicks[] = {
        {  btnEncryptedFile,   &THoved::btnEncryptedFileClick},
        {  btnFileToEncrypt,   &THoved::btnFileToEncryptClick},
        {btnDecryptToFolder, &THoved::btnDecryptToFolderClick},
        {btnEncryptToFolder, &THoved::btnEncryptToFolderClick},
        {        btnEncrypt,         &THoved::btnEncryptClick},
        {        btnDecrypt,         &THoved::btnDecryptClick},
    };
    for (const auto& click : clicks) {
        connect(click.Button, &QPushButton::clicked, this,
                ReportingExceptions([this, handler = click.Handler] { (this->*handler)(); }));
    }

    selectfolder = new QFileDialog(this);
    selectfolder->setObjectName(QStringLiteral("selectfolder"));
    // Qt's own dialog, which can also create, rename and delete folders.
    selectfolder->setOption(QFileDialog::DontUseNativeDialog);
    selectfolder->setOption(QFileDialog::ShowDirsOnly);
    selectfolder->setFileMode(QFileDialog::Directory);
    selectfolder->setAcceptMode(QFileDialog::AcceptOpen);

    // The design size: the client area with the menu bar above it, at the top left corner.
    resize(DesignClientWidth, DesignClientHeight + MainMenu1->sizeHint().height());
    move(0, 0);

    FormCreate();
}

THoved::~THoved() = default;

void THoved::FormCreate()
{
    setWindowTitle(QStringLiteral("Zerva Larkot ") + QString::fromUtf8(SchoolYear));

    const platform::TIniFile ini(SettingsFileName());
    move(x(), ini.ReadInteger("Placement", "Top", y()));
    if (y() == NoPlaceMarker) {
        move(x(), DefaultPlace);
    }
    move(ini.ReadInteger("Placement", "Left", x()), y());
    if (x() == NoPlaceMarker) {
        move(DefaultPlace, y());
    }
    resize(ini.ReadInteger("Placement", "Width", width()), height());
    resize(width(), ini.ReadInteger("Placement", "Height", height()));
    if (height() < MinimumHeight) {
        resize(width(), MinimumHeight);
    }

    txtFileToEncrypt->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "FileToEncrypt", "")));
    txtEncryptToFolder->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "EncryptToFolder", "")));
    txtEncryptedFile->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "EncryptedFile", "")));
    txtDecryptToFolder->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "DecryptToFolder", "")));
}

void THoved::FormClose()
{
    // A negative left edge is a window moved off the screen for a one-file launch (or one on a
    // monitor left of the primary one): its placement and paths are not the user's to keep.
    if (x() < 0) {
        return;
    }
    platform::TIniFile ini(SettingsFileName());
    auto check = [&ini](bool written) {
        if (!written) {
            throw platform::Exception("Unable to write to " + ini.FileName());
        }
    };
    check(ini.WriteInteger("Placement", "Top", y()));
    check(ini.WriteInteger("Placement", "Left", x()));
    check(ini.WriteInteger("Placement", "Width", width()));
    check(ini.WriteInteger("Placement", "Height", height()));
    check(ini.WriteString("LastUsedPaths", "FileToEncrypt", txtFileToEncrypt->text().toStdString()));
    check(ini.WriteString("LastUsedPaths", "EncryptToFolder", txtEncryptToFolder->text().toStdString()));
    check(ini.WriteString("LastUsedPaths", "EncryptedFile", txtEncryptedFile->text().toStdString()));
    check(ini.WriteString("LastUsedPaths", "DecryptToFolder", txtDecryptToFolder->text().toStdString()));
}

void THoved::closeEvent(QCloseEvent* event)
{
    // The window closes even when saving fails; the failure goes to the general error report.
    event->accept();
    ReportingExceptions([this] { FormClose(); })();
}

void THoved::BrowseFile(QLineEdit* field, const QString& title, const QString& filter)
{
    std::string folder;
    if (!field->text().isEmpty()) {
        folder = platform::ExtractFileDir(field->text().toStdString());
    }
    if (folder.empty() || !platform::DirectoryExists(folder)) {
        folder = platform::GetCurrentDir();
    }

    QFileDialog dlg(this, title, QString::fromStdString(folder), filter);
    dlg.setObjectName(QStringLiteral("OpenDialog"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
        field->setText(dlg.selectedFiles().constFirst());
    }
}

void THoved::BrowseFolder(QLineEdit* field, const QString& title)
{
    std::string folder = platform::ExcludeTrailingPathDelimiter(field->text().toStdString());
    if (!platform::DirectoryExists(folder)) {
        folder = platform::GetCurrentDir();
    }
    selectfolder->setWindowTitle(title);
    selectfolder->setDirectory(QString::fromStdString(platform::IncludeTrailingPathDelimiter(folder)));
    selectfolder->selectFile(QString());
    if (selectfolder->exec() == QDialog::Accepted && !selectfolder->selectedFiles().isEmpty()) {
        field->setText(selectfolder->selectedFiles().constFirst());
    }
}

void THoved::btnEncryptedFileClick()
{
    BrowseFile(txtEncryptedFile, QStringLiteral("Velg fil som skal dekrypteres."),
               QStringLiteral("Zerva kryptert (*.zervalarkot)"));
}

void THoved::btnFileToEncryptClick()
{
    // "*" rather than "*.*": on Linux a name need not have a dot.
    BrowseFile(txtFileToEncrypt, QStringLiteral("Velg fil som skal krypteres."), QStringLiteral("Alle filer (*)"));
}

void THoved::btnDecryptToFolderClick()
{
    BrowseFolder(txtDecryptToFolder, QStringLiteral("Velg mappe for dekryptert fil"));
}

void THoved::btnEncryptToFolderClick()
{
    BrowseFolder(txtEncryptToFolder, QStringLiteral("Velg mappe for kryptert fil"));
}

void THoved::btnEncryptClick() {}

void THoved::btnDecryptClick() {}

void THoved::mnuAssosierClick() {}

void THoved::mnuOppdaterClick() {}

void THoved::mnuFjernhjelpClick() {}

void THoved::mnuHjelpClick() {}
