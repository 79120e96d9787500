// THoved.cpp -- the main window: layout, create and close, browse and action buttons, activation and menu.
#include "app/THoved.h"

#include "app/AppSettings.h"
#include "app/AppTexts.h"
#include "app/Edition.h"
#include "app/LarkotFonts.h"
#include "app/SourceFile.h"
#include "app/TAnchors.h"
#include "app/TLarkotApplication.h"
#include "app/shell/DesktopAssociation.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Stream.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <iterator>
#include <utility>

namespace {

constexpr int DesignClientWidth = 802;
constexpr int DesignClientHeight = 183;
constexpr int DesignBoxWidth = 790;
constexpr int MinimumHeight = 250;
constexpr int NoPlaceMarker = -5000;
constexpr int DefaultPlace = 200;
constexpr int OffScreen = -5000;

// A confirmation box with Yes and No; true unless the answer is No.
bool Confirmed(const char* question)
{
    return platform::UserInterface().MessageBox(question, package_texts::AppTitle,
                                                platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDNO;
}

std::string VendorAddress(const char* path) { return std::string(LARKOT_VENDOR_BASE_URL) + path; }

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
    mnuFjernAssosiasjon = Fil1->addAction(QStringLiteral("Fjern assosiasjon med .zervalarkot filer"), this,
                                          ReportingExceptions([this] { mnuFjernAssosiasjonClick(); }));
    mnuFjernAssosiasjon->setObjectName(QStringLiteral("mnuFjernAssosiasjon"));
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

    // Watches for our own modal dialogs opening (see eventFilter).
    qApp->installEventFilter(this);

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

    const platform::TIniFile ini(ProgramSettings().UserFile);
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
    // monitor left of the primary one): its placement and paths are not the user's to keep. A
    // launch that ended before the move (the notice's Yes) never showed the window either.
    if (x() < 0 || FLaunchRun) {
        return;
    }
    // Only this window's own keys are written, each after a fresh reading of the file, so the
    // values another instance saved meanwhile and every other line stay.
    const platform::TSettingsFiles files = ProgramSettings();
    platform::TIniFile ini(files.UserFile, files.Private ? 0600 : 0644);
    auto check = [&ini](bool written) {
        if (!written) {
            throw platform::Exception("Unable to write to " + ini.FileName());
        }
    };
    check(platform::PrepareSettingsFolder(files));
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

void THoved::btnEncryptClick()
{
    // The operation works on copies: handlers that run while it pumps messages may change the fields.
    const std::string source = txtFileToEncrypt->text().toStdString();
    const std::string folder = txtEncryptToFolder->text().toStdString();
    const std::string key = password.toStdString();

    if (!SourceFileExists(source)) {
        ShowPackageMessage(package_texts::SourceMissing);
        return;
    }
    if (ModifiedMoreThanAnHourAgo(source) && !Confirmed(package_texts::FileOlderThanAnHour)) {
        return;
    }
    const std::string package = PackageNameFor(folder, source);
    if (!platform::DirectoryExists(folder)) {
        ShowPackageMessage(package_texts::FolderMissing);
        return;
    }
    if (!WriteAccessToFolder(folder)) {
        ShowPackageMessage(package_texts::NoWriteAccess);
        return;
    }
    Encrypt(key, source, package);
}

void THoved::btnDecryptClick()
{
    const std::string package = txtEncryptedFile->text().toStdString();
    const std::string folder = txtDecryptToFolder->text().toStdString();
    const std::string key = password.toStdString();

    if (!SourceFileExists(package)) {
        ShowPackageMessage(package_texts::PackageMissing);
        return;
    }
    if (!platform::DirectoryExists(folder)) {
        ShowPackageMessage(package_texts::DecryptFolderMissing);
        return;
    }
    if (!WriteAccessToFolder(folder)) {
        ShowPackageMessage(package_texts::NoWriteAccess);
        return;
    }
    Decrypt(key, package, folder);
    // Whatever Decrypt reported; an exception leaving it skips this and goes to the error report.
    platform::UserInterface().OpenDocument(folder);
}

QStringList THoved::Arguments() const
{
    if (FArguments) {
        return *FArguments;
    }
    return QCoreApplication::arguments().mid(1);
}

void THoved::Start()
{
    if (Arguments().size() == 1) {
        // The file manager's double-click: the message boxes stand alone, no working window shows.
        FLaunchRun = true;
        RunActivation();
        return;
    }
    show();
}

bool THoved::eventFilter(QObject* watched, QEvent* event)
{
    // A message box or file dialog of ours takes the activation while it is open; getting it back
    // when that closes is no new activation (the Windows program's native boxes never caused one).
    if (event->type() == QEvent::Show && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget != this && widget->isWindow() && widget->isModal()) {
            FOwnDialogShown = true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void THoved::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow()) {
        return;
    }
    if (std::exchange(FOwnDialogShown, false) || FActivating) {
        return;
    }
    // Queued: the work opens message boxes, which should not run inside Qt's activation change.
    FActivating = true;
    QTimer::singleShot(0, this, [this] { RunActivation(); });
}

void THoved::RunActivation()
{
    FActivating = true;
    ReportingExceptions([this] { FormActivate(); })();
    FActivating = false;
}

void THoved::FormActivate()
{
    if (EditionNoticeDue()) {
        if (platform::UserInterface().MessageBox(app_texts::EditionNotice, package_texts::AppTitle,
                                                 platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES) {
            platform::UserInterface().OpenDocument(InstallerAddress());
            close();
            return;
        }
    }

    const QStringList arguments = Arguments();
    if (arguments.size() != 1) {
        return;
    }
    move(OffScreen, OffScreen);

    // A relative argument (typed in a terminal) names a file in the current folder.
    const std::string argument = platform::ExpandFileName(arguments.constFirst().toStdString());
    try {
        if (argument.ends_with(package_texts::PackageExtension)) {
            DecryptLaunch(argument);
        } else {
            EncryptLaunch(argument);
        }
    } catch (const std::exception& error) {
        // Reported like any handler's error, and the launch still ends: the window was never
        // the user's to work in.
        TLarkotApplication::ShowException(error);
    }
    close();
}

void THoved::DecryptLaunch(const std::string& argument)
{
    if (!platform::DirectoryExists(txtDecryptToFolder->text().toStdString())) {
        txtDecryptToFolder->setText(QString::fromStdString(platform::ExtractFileDir(argument)));
    }
    const std::string folder = txtDecryptToFolder->text().toStdString();
    if (!WriteAccessToFolder(folder)) {
        ShowPackageMessage(app_texts::LaunchNoWriteAccessDecrypt);
        return;
    }
    Decrypt(password.toStdString(), argument, folder);
    platform::UserInterface().OpenDocument(folder);
}

void THoved::EncryptLaunch(const std::string& argument)
{
    txtFileToEncrypt->setText(QString::fromStdString(argument));
    const std::string folder = platform::ExtractFileDir(argument);
    if (ModifiedMoreThanAnHourAgo(argument) && !Confirmed(app_texts::LaunchFileOlderThanAnHour)) {
        return;
    }
    const std::string package = PackageNameFor(folder, argument);
    if (!WriteAccessToFolder(folder)) {
        ShowPackageMessage(app_texts::LaunchNoWriteAccessEncrypt);
        return;
    }
    Encrypt(password.toStdString(), argument, package);
}

void THoved::mnuAssosierClick()
{
    shell::WriteAssociation(shell::TAssociationPaths::FromEnvironment(), shell::AssociationProgramPath());
}

void THoved::mnuFjernAssosiasjonClick() { shell::RemoveAssociation(shell::TAssociationPaths::FromEnvironment()); }

void THoved::mnuOppdaterClick()
{
    platform::UserInterface().OpenDocument(InstallerAddress());
    close();
}

void THoved::mnuFjernhjelpClick() { platform::UserInterface().OpenDocument(VendorAddress(app_texts::SupportPath)); }

void THoved::mnuHjelpClick() { platform::UserInterface().OpenDocument(VendorAddress(app_texts::AboutPath)); }
