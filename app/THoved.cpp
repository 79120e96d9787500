// THoved.cpp -- the main window: layout, create and close, browse and action buttons, activation and menu.
#include "app/THoved.h"

#include "app/LoginCheck.h"

#include "app/AppLook.h"
#include "app/AppSettings.h"
#include "app/AppTexts.h"
#include "app/Edition.h"
#include "app/LarkotFonts.h"
#include "app/SecretText.h"
#include "app/TAnchors.h"
#include "app/TLarkotApplication.h"
#include "app/TLaunchProgress.h"
#include "app/shell/DesktopAssociation.h"
#include "package/OperationProgress.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/ShownText.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <iterator>
#include <utility>

namespace {

constexpr int DesignClientWidth = 802;
constexpr int DesignClientHeight = 183;
constexpr int DesignBoxWidth = 790;
constexpr int MinimumHeight = 250;
constexpr int MinimumWidth = 420;
constexpr int NoPlaceMarker = -5000;
constexpr int DefaultPlace = 200;
constexpr int OffScreen = -5000;
constexpr int StripTop = 182; // below the "Krypter" box
constexpr int StripHeight = 30;
// The frame a window manager usually puts around a window, before the real one is known.
constexpr int TitleAllowance = 32;
constexpr int FrameAllowance = 4;
// The launch shows its progress window only for work that lasts longer than this.
constexpr int LaunchProgressDelayMs = 1000;

constexpr const char* Canceled = "Avbrutt.";
constexpr const char* CloseWhileBusy = "En operasjon p\xC3\xA5g\xC3\xA5r. Avbryte og avslutte?";

// A confirmation box with Yes and No; true unless the answer is No (or, with yesOnly, for Yes only).
bool Confirmed(const char* question, bool unlessNo = true)
{
    const int answer = platform::UserInterface().MessageBox(question, package_texts::AppTitle,
                                                            platform::MB_YESNO | platform::MB_ICONQUESTION);
    return unlessNo ? answer != platform::IDNO : answer == platform::IDYES;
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
    Fil1 = MainMenu1->addMenu(QStringLiteral("&Fil"));
    Fil1->setObjectName(QStringLiteral("Fil1"));
    mnuAssosier = Fil1->addAction(QStringLiteral("&Assosier med .zervalarkot filer"), this,
                                  ReportingExceptions([this] { mnuAssosierClick(); }));
    mnuAssosier->setObjectName(QStringLiteral("mnuAssosier"));
    mnuFjernAssosiasjon = Fil1->addAction(QStringLiteral("&Fjern assosiasjon med .zervalarkot filer"), this,
                                          ReportingExceptions([this] { mnuFjernAssosiasjonClick(); }));
    mnuFjernAssosiasjon->setObjectName(QStringLiteral("mnuFjernAssosiasjon"));
    mnuOppdater = Fil1->addAction(QStringLiteral("&Oppdater programmet"), this,
                                  ReportingExceptions([this] { mnuOppdaterClick(); }));
    mnuOppdater->setObjectName(QStringLiteral("mnuOppdater"));
    mnuHjelp = MainMenu1->addMenu(QStringLiteral("&Hjelp"));
    mnuHjelp->setObjectName(QStringLiteral("mnuHjelp"));
    mnuFjernhjelp =
        mnuHjelp->addAction(QStringLiteral("&Fjernhjelp"), this, ReportingExceptions([this] { mnuFjernhjelpClick(); }));
    mnuFjernhjelp->setObjectName(QStringLiteral("mnuFjernhjelp"));
    Om1 = mnuHjelp->addAction(QStringLiteral("&Om"), this, ReportingExceptions([this] { mnuHjelpClick(); }));
    Om1->setObjectName(QStringLiteral("Om1"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->resize(DesignClientWidth, DesignClientHeight);
    setCentralWidget(client);
    auto* clientAnchors = new TAnchors(client, DesignClientWidth);

    GroupBox2 = MakeBox(*clientAnchors, client, "GroupBox2", QStringLiteral("Dekrypter"), 11);
    auto* decryptAnchors = new TAnchors(GroupBox2, DesignBoxWidth);
    Label4 = MakeLabel(GroupBox2, "Label4", QStringLiteral("Kry&ptert fil"), 10, 22);
    Label3 = MakeLabel(GroupBox2, "Label3", QStringLiteral("&Mappe for dekryptert fil"), 10, 45);
    txtEncryptedFile = MakeEdit(*decryptAnchors, GroupBox2, "txtEncryptedFile", QRect(128, 17, 532, 21));
    txtDecryptToFolder = MakeEdit(*decryptAnchors, GroupBox2, "txtDecryptToFolder", QRect(128, 42, 532, 21));
    btnEncryptedFile =
        MakeButton(*decryptAnchors, GroupBox2, "btnEncryptedFile", QStringLiteral("..."), QRect(663, 18, 30, 21));
    btnDecryptToFolder =
        MakeButton(*decryptAnchors, GroupBox2, "btnDecryptToFolder", QStringLiteral("..."), QRect(663, 43, 30, 21));
    btnDecrypt =
        MakeButton(*decryptAnchors, GroupBox2, "btnDecrypt", QStringLiteral("&Dekrypter fil"), QRect(699, 30, 83, 25));

    GroupBox1 = MakeBox(*clientAnchors, client, "GroupBox1", QStringLiteral("Krypter"), 98);
    auto* encryptAnchors = new TAnchors(GroupBox1, DesignBoxWidth);
    Label2 = MakeLabel(GroupBox1, "Label2", QStringLiteral("Fil &som skal krypteres"), 10, 26);
    Label1 = MakeLabel(GroupBox1, "Label1", QStringLiteral("Mappe for k&ryptert fil"), 10, 49);
    txtFileToEncrypt = MakeEdit(*encryptAnchors, GroupBox1, "txtFileToEncrypt", QRect(128, 20, 532, 21));
    txtEncryptToFolder = MakeEdit(*encryptAnchors, GroupBox1, "txtEncryptToFolder", QRect(128, 45, 532, 21));
    btnFileToEncrypt =
        MakeButton(*encryptAnchors, GroupBox1, "btnFileToEncrypt", QStringLiteral("..."), QRect(663, 20, 30, 21));
    btnEncryptToFolder =
        MakeButton(*encryptAnchors, GroupBox1, "btnEncryptToFolder", QStringLiteral("..."), QRect(663, 47, 30, 21));
    btnEncrypt =
        MakeButton(*encryptAnchors, GroupBox1, "btnEncrypt", QStringLiteral("&Krypter fil"), QRect(699, 32, 83, 25));

    // The progress strip: the bar, the current file beside it, "Avbryt" at the right edge.
    ProgressStrip = new QWidget(client);
    ProgressStrip->setObjectName(QStringLiteral("ProgressStrip"));
    clientAnchors->Stretch(ProgressStrip, QRect(4, StripTop, DesignBoxWidth, StripHeight));
    ProgressBar = new QProgressBar(ProgressStrip);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setFixedWidth(300);
    lblProgressFile = new TElidedLabel(ProgressStrip);
    lblProgressFile->setObjectName(QStringLiteral("lblProgressFile"));
    btnCancel = new QPushButton(QStringLiteral("&Avbryt"), ProgressStrip);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setCursor(Qt::ArrowCursor); // the one control that answers while the window is busy
    auto* stripLayout = new QHBoxLayout(ProgressStrip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addWidget(ProgressBar);
    stripLayout->addWidget(lblProgressFile, 1);
    stripLayout->addWidget(btnCancel);
    ProgressStrip->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] { CancelOperation(); });

    // The "Krypter" box comes first, each box in its own order: action button, folder, file, browse buttons.
    QWidget* const tabOrder[] = {btnEncrypt,         txtEncryptToFolder, txtFileToEncrypt,   btnFileToEncrypt,
                                 btnEncryptToFolder, btnDecrypt,         txtDecryptToFolder, txtEncryptedFile,
                                 btnEncryptedFile,   btnDecryptToFolder};
    for (size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    btnEncrypt->setFocus();

    // Each field is its label's buddy (Alt and the label's underlined letter go to the field;
    // the letters differ from the buttons' D, K and A and the menus' F and H) and, for screen
    // readers, named by its text without the mark. Each browse button
    // says what it chooses (as its tooltip does), the progress bar says what it measures.
    const struct
    {
        QLabel* Label;
        QLineEdit* Field;
        QPushButton* Browse;
        const char* Chooses;
    } rows[] = {
        {Label4,   txtEncryptedFile,   btnEncryptedFile,             "Velg kryptert fil"},
        {Label3, txtDecryptToFolder, btnDecryptToFolder, "Velg mappe for dekryptert fil"},
        {Label2,   txtFileToEncrypt,   btnFileToEncrypt,   "Velg fil som skal krypteres"},
        {Label1, txtEncryptToFolder, btnEncryptToFolder,   "Velg mappe for kryptert fil"},
    };
    for (const auto& row : rows) {
        row.Label->setBuddy(row.Field);
        row.Field->setAccessibleName(QString(row.Label->text()).remove(QLatin1Char('&')));
        row.Browse->setAccessibleName(QString::fromUtf8(row.Chooses));
        row.Browse->setToolTip(QString::fromUtf8(row.Chooses));
    }
    ProgressBar->setAccessibleName(QStringLiteral("Fremdrift"));
    lblProgressFile->setAccessibleName(QStringLiteral("Fil under arbeid"));
    MainMenu1->setAccessibleName(QStringLiteral("Meny"));

    // Enter in a field presses its panel's action button.
    for (QLineEdit* field : {txtEncryptedFile, txtDecryptToFolder}) {
        connect(field, &QLineEdit::returnPressed, btnDecrypt, &QPushButton::click);
    }
    for (QLineEdit* field : {txtFileToEncrypt, txtEncryptToFolder}) {
        connect(field, &QLineEdit::returnPressed, btnEncrypt, &QPushButton::click);
    }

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

    // Files dropped anywhere on the window set paths; the fields never take the URL text.
    setAcceptDrops(true);
    for (QLineEdit* field : {txtEncryptedFile, txtDecryptToFolder, txtFileToEncrypt, txtEncryptToFolder}) {
        field->setAcceptDrops(true);
    }

    // Watches for our own modal dialogs opening (see eventFilter).
    qApp->installEventFilter(this);

    KeepQtStateWithSettings();
    selectfolder = new QFileDialog(this);
    selectfolder->setObjectName(QStringLiteral("selectfolder"));
    // Qt's own dialog, which can also create, rename and delete folders.
    selectfolder->setOption(QFileDialog::DontUseNativeDialog);
    selectfolder->setOption(QFileDialog::ShowDirsOnly);
    selectfolder->setFileMode(QFileDialog::Directory);
    selectfolder->setAcceptMode(QFileDialog::AcceptOpen);

    SetProgramIcon(this);

    // Small enough for a narrow screen, large enough that no control overlaps another (the
    // fields keep some width, the progress strip its bar and "Avbryt").
    setMinimumSize(MinimumWidth, std::max(MinimumHeight, MainMenu1->sizeHint().height() + StripTop + StripHeight + 4));

    // The design size: the client area with the menu bar above it, at the top left corner.
    resize(DesignClientWidth, DesignClientHeight + MainMenu1->sizeHint().height());
    move(0, 0);

    FormCreate();
}

THoved::~THoved() { WipeText(password); }

void THoved::KeepQtStateWithSettings()
{
    // Qt's file dialogs keep their state (the last folder, the side bar) in QtProject.conf of
    // the user's settings folder. A copy whose settings live beside it (portable, or a build
    // tree) keeps that file with its larkot.ini, so it writes nothing into the home.
    const platform::TSettingsFiles files = ProgramSettings();
    const QString folder = files.UserFile == files.PasswordFile
                               ? QString::fromStdString(platform::ExtractFileDir(files.UserFile))
                               : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, folder);
    }
}

void THoved::FormCreate()
{
    setWindowTitle(QString::fromUtf8(EditionTitle));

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
    FitToScreen();
    FStartMaximized = ini.ReadBool("Placement", "Maximized", false);

    txtFileToEncrypt->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "FileToEncrypt", "")));
    txtEncryptToFolder->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "EncryptToFolder", "")));
    txtEncryptedFile->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "EncryptedFile", "")));
    txtDecryptToFolder->setText(QString::fromStdString(ini.ReadString("LastUsedPaths", "DecryptToFolder", "")));
}

void THoved::FitToScreen()
{
    // The screen the middle of the stored place lies on, else the primary one: a place saved on
    // a monitor that is gone, or at another scale, comes back whole on a screen that is there.
    // Where positions are unknown, the screen the compositor gave the window.
    QScreen* target = PositionKnown() ? QGuiApplication::screenAt(QRect(pos(), size()).center()) : screen();
    if (!target) {
        target = QGuiApplication::primaryScreen();
    }
    if (!target) {
        return;
    }
    const QRect area = target->availableGeometry();
    // The frame around the client area: the real one once the window has been shown, else room
    // for a usual title bar and border.
    QMargins frame(FrameAllowance, TitleAllowance, FrameAllowance, FrameAllowance);
    if (testAttribute(Qt::WA_WState_Created) && frameGeometry() != geometry()) {
        frame = QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    }
    const int width = std::max(minimumWidth(), std::min(this->width(), area.width() - frame.left() - frame.right()));
    const int height =
        std::max(minimumHeight(), std::min(this->height(), area.height() - frame.top() - frame.bottom()));
    resize(width, height);
    if (!PositionKnown()) {
        return; // the compositor places the window
    }
    const int outerWidth = width + frame.left() + frame.right();
    const int outerHeight = height + frame.top() + frame.bottom();
    const int left = std::max(area.left(), std::min(x(), area.left() + area.width() - outerWidth));
    const int top = std::max(area.top(), std::min(y(), area.top() + area.height() - outerHeight));
    move(left, top);
}

bool THoved::PositionKnown()
{
    // A Wayland client is never told where its window is: what Qt reports there is only what it
    // asked for, or an offset of its own decorations.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void THoved::FormClose()
{
    // A negative left edge is a window moved off the screen for a one-file launch (or one on a
    // monitor left of the primary one): its placement and paths are not the user's to keep. A
    // launch that ended before the move (the notice's Yes) never showed the window either. Only
    // a position the platform really reports counts; the launch's marker always does.
    if (FLaunchRun || x() == OffScreen || (PositionKnown() && x() < 0)) {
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
    // A maximised (or full-screen) window keeps the place it had before, and says it was maximised;
    // the key is written only once a window has been closed maximised.
    const bool maximized = isMaximized() || isFullScreen();
    QRect place(pos(), size());
    if (maximized && normalGeometry().isValid()) {
        place = QRect(normalGeometry().topLeft() - (geometry().topLeft() - pos()), normalGeometry().size());
    }
    // Where the platform cannot tell the position, the stored one stays and only the size is saved.
    if (PositionKnown()) {
        check(ini.WriteInteger("Placement", "Top", place.y()));
        check(ini.WriteInteger("Placement", "Left", place.x()));
    }
    check(ini.WriteInteger("Placement", "Width", place.width()));
    check(ini.WriteInteger("Placement", "Height", place.height()));
    if (maximized || ini.ValueExists("Placement", "Maximized")) {
        check(ini.WriteBool("Placement", "Maximized", maximized));
    }
    check(ini.WriteString("LastUsedPaths", "FileToEncrypt", txtFileToEncrypt->text().toStdString()));
    check(ini.WriteString("LastUsedPaths", "EncryptToFolder", txtEncryptToFolder->text().toStdString()));
    check(ini.WriteString("LastUsedPaths", "EncryptedFile", txtEncryptedFile->text().toStdString()));
    check(ini.WriteString("LastUsedPaths", "DecryptToFolder", txtDecryptToFolder->text().toStdString()));
}

void THoved::closeEvent(QCloseEvent* event)
{
    if (Busy()) {
        // The work never goes on without a window: either it stops and the window closes once
        // it has cleaned up (RunOperation), or the window stays.
        event->ignore();
        if (!FCloseAfterOperation && Confirmed(CloseWhileBusy, false)) {
            FCloseAfterOperation = true;
            CancelOperation();
        }
        return;
    }
    // The window closes even when saving fails; the failure goes to the general error report.
    // From here on no activation runs the activation work (a compositor may activate a window
    // while it is being destroyed).
    FClosing = true;
    event->accept();
    ReportingExceptions([this] { FormClose(); })();
}

void THoved::showEvent(QShowEvent* event)
{
    FClosing = false; // shown again after a close
    QMainWindow::showEvent(event);
}

void THoved::keyPressEvent(QKeyEvent* event)
{
    // Escape presses "Avbryt" while an operation runs (the controls pass it on to the window).
    if (event->key() == Qt::Key_Escape && Busy()) {
        btnCancel->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void THoved::BrowseFile(QLineEdit* field, const QString& title, const QString& filter, bool several)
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
    dlg.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
        const QStringList files = dlg.selectedFiles();
        if (several) {
            FDroppedFiles = files.size() > 1 ? files : QStringList();
        }
        field->setText(several ? files.join(QLatin1Char(';')) : files.constFirst());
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
    BrowseFile(txtFileToEncrypt, QStringLiteral("Velg fil som skal krypteres."), QStringLiteral("Alle filer (*)"),
               true);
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
    if (Busy()) {
        return; // one operation at a time
    }
    // The operation works on copies: handlers that run while it pumps messages may change the fields.
    const std::vector<std::string> sources = FilesToEncrypt();
    const std::string folder = txtEncryptToFolder->text().toStdString();
    if (!ConfirmLoginStillInEffect(password)) {
        return; // the hash in effect changed and no new login followed
    }
    const TSecretBytes secret(password); // wiped when the operation is done
    const std::string& key = secret.Bytes();

    bool older = false;
    for (const std::string& source : sources) {
        // A FIFO, device or socket is left to the packing, which cannot open it and leaves it out.
        const TRequestFault fault = SourceFault(source);
        if (fault == TRequestFault::SourceIsFolder) {
            ShowPackageMessage(app_texts::OnlyFilesEncrypted);
            return;
        }
        if (fault == TRequestFault::SourceMissing) {
            ShowPackageMessage(package_texts::SourceMissing);
            return;
        }
        older = older || ModifiedMoreThanAnHourAgo(source);
    }
    if (older && !Confirmed(package_texts::FileOlderThanAnHour)) {
        return;
    }
    const std::string package = PackageNameFor(folder, sources.front());
    if (FolderFault(folder) != TRequestFault::None) {
        ShowPackageMessage(package_texts::FolderMissing);
        return;
    }
    if (WriteFault(folder) != TRequestFault::None) {
        ShowPackageMessage(package_texts::NoWriteAccess);
        return;
    }
    RunOperation([&](TOperationProgress* progress) { return Encrypt(key, sources, package, progress); });
}

void THoved::btnDecryptClick()
{
    if (Busy()) {
        return;
    }
    const std::string package = txtEncryptedFile->text().toStdString();
    const std::string folder = txtDecryptToFolder->text().toStdString();
    if (!ConfirmLoginStillInEffect(password)) {
        return; // the hash in effect changed and no new login followed
    }
    const TSecretBytes secret(password); // wiped when the operation is done
    const std::string& key = secret.Bytes();

    // A FIFO, device or socket is left to the decryption, which reports what it cannot read.
    const TRequestFault fault = SourceFault(package);
    if (fault == TRequestFault::SourceMissing || fault == TRequestFault::SourceIsFolder) {
        ShowPackageMessage(package_texts::PackageMissing);
        return;
    }
    if (FolderFault(folder) != TRequestFault::None) {
        ShowPackageMessage(package_texts::DecryptFolderMissing);
        return;
    }
    if (WriteFault(folder) != TRequestFault::None) {
        ShowPackageMessage(package_texts::NoWriteAccess);
        return;
    }
    const TPackageResult result =
        RunOperation([&](TOperationProgress* progress) { return Decrypt(key, package, folder, progress); });
    // Whatever Decrypt reported, unless it was cancelled; an exception leaving it skips this
    // and goes to the error report.
    if (result != TPackageResult::Canceled) {
        platform::UserInterface().OpenDocument(folder);
    }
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
    if (FStartMaximized) {
        showMaximized();
    } else {
        show();
    }
}

bool THoved::DropFiles(QWidget* target, const QMimeData* data, bool apply)
{
    if (Busy() || !data || !data->hasUrls() || data->urls().isEmpty()) {
        return false;
    }
    QStringList files;
    QString folder;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return false; // a web address or another scheme names no file here
        }
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            folder = info.absoluteFilePath();
        } else if (info.isFile()) {
            files.append(info.absoluteFilePath());
        } else {
            return false;
        }
    }
    if (!folder.isEmpty()) {
        // One folder, on a folder field.
        const bool folderField = target == txtEncryptToFolder || target == txtDecryptToFolder;
        if (target == txtFileToEncrypt) {
            // Taken while it is dragged, so that the drop can say why it sets nothing; said once
            // the drop is over (a box inside the drop would hold the file manager up).
            if (apply) {
                QTimer::singleShot(0, this, [] { ShowPackageMessage(app_texts::OnlyFilesEncrypted); });
            }
            return !apply;
        }
        if (!files.isEmpty() || data->urls().size() != 1 || !folderField) {
            return false;
        }
        if (apply) {
            static_cast<QLineEdit*>(target)->setText(folder);
        }
        return true;
    }
    if (apply) {
        if (files.size() == 1 && files.constFirst().endsWith(QString::fromUtf8(package_texts::PackageExtension))) {
            txtEncryptedFile->setText(files.constFirst());
        } else {
            FDroppedFiles = files.size() > 1 ? files : QStringList();
            txtFileToEncrypt->setText(files.join(QLatin1Char(';')));
        }
    }
    return true;
}

void THoved::dragEnterEvent(QDragEnterEvent* event)
{
    if (DropFiles(this, event->mimeData(), false)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void THoved::dragMoveEvent(QDragMoveEvent* event)
{
    if (DropFiles(this, event->mimeData(), false)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void THoved::dropEvent(QDropEvent* event)
{
    if (DropFiles(this, event->mimeData(), true)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

bool THoved::eventFilter(QObject* watched, QEvent* event)
{
    // A drop on a field: handled here, so the field never inserts the URL text.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (auto* field = qobject_cast<QLineEdit*>(watched); field && field->window() == this) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (DropFiles(field, drop->mimeData(), event->type() == QEvent::Drop)) {
                drop->acceptProposedAction();
            } else {
                drop->ignore();
            }
            return true;
        }
        break;
    default:
        break;
    }

    // Enter presses the focused button, as Space does (Qt leaves Enter to dialogs' default buttons).
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && button && button->window() == this &&
            button->isEnabled() && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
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
    if (std::exchange(FOwnDialogShown, false) || FActivating || FClosing) {
        return;
    }
    // Queued: the work opens message boxes, which should not run inside Qt's activation change.
    FActivating = true;
    QTimer::singleShot(0, this, [this] { RunActivation(); });
}

void THoved::RunActivation()
{
    // A closing or closed window never runs the work (the queued call may come after the close).
    if (FClosing || (!FLaunchRun && !isVisible())) {
        FActivating = false;
        return;
    }
    FActivating = true;
    ReportingExceptions([this] { FormActivate(); })();
    FActivating = false;
}

void THoved::FormActivate()
{
    if (EditionNoticeDue()) {
        if (platform::UserInterface().MessageBox(app_texts::EditionNotice, package_texts::AppTitle,
                                                 platform::MB_YESNO | platform::MB_ICONWARNING) == platform::IDYES &&
            OpenDownloadPage()) {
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
    // The remembered folder when it is there and writable, else the package's own, as when the
    // remembered one is missing; the message only when that one cannot be written either.
    const std::string remembered = txtDecryptToFolder->text().toStdString();
    const std::string chosen = DecryptLaunchFolder(remembered, argument);
    if (chosen != remembered) {
        txtDecryptToFolder->setText(QString::fromStdString(chosen));
    }
    const std::string folder = txtDecryptToFolder->text().toStdString();
    if (WriteFault(folder) != TRequestFault::None) {
        ShowPackageMessage(app_texts::LaunchNoWriteAccessDecrypt);
        return;
    }
    if (!ConfirmLoginStillInEffect(password)) {
        return; // the hash in effect changed and no new login followed
    }
    const TSecretBytes secret(password); // wiped when the operation is done
    const std::string& key = secret.Bytes();
    const TPackageResult result =
        RunOperation([&](TOperationProgress* progress) { return Decrypt(key, argument, folder, progress); });
    if (result != TPackageResult::Canceled) {
        platform::UserInterface().OpenDocument(folder);
    }
}

void THoved::EncryptLaunch(const std::string& argument)
{
    // Only a folder is refused here: a name that holds no file counts as very old, and the
    // packing reports what it could not take.
    if (SourceFault(argument) == TRequestFault::SourceIsFolder) {
        ShowPackageMessage(app_texts::OnlyFilesEncrypted);
        return;
    }
    txtFileToEncrypt->setText(QString::fromStdString(argument));
    const std::string folder = platform::ExtractFileDir(argument);
    if (ModifiedMoreThanAnHourAgo(argument) && !Confirmed(app_texts::LaunchFileOlderThanAnHour)) {
        return;
    }
    const std::string package = PackageNameFor(folder, argument);
    if (WriteFault(folder) != TRequestFault::None) {
        ShowPackageMessage(app_texts::LaunchNoWriteAccessEncrypt);
        return;
    }
    if (!ConfirmLoginStillInEffect(password)) {
        return; // the hash in effect changed and no new login followed
    }
    const TSecretBytes secret(password); // wiped when the operation is done
    const std::string& key = secret.Bytes();
    // The argument is one file, whatever its name holds (";" included).
    RunOperation([&](TOperationProgress* progress) { return Encrypt(key, {argument}, package, progress); });
}

std::vector<std::string> THoved::FilesToEncrypt() const
{
    std::vector<std::string> files;
    if (!FDroppedFiles.isEmpty() && txtFileToEncrypt->text() == FDroppedFiles.join(QLatin1Char(';'))) {
        for (const QString& file : FDroppedFiles) {
            files.push_back(file.toStdString());
        }
    } else {
        files.push_back(txtFileToEncrypt->text().toStdString());
    }
    return files;
}

TPackageResult THoved::RunOperation(const std::function<TPackageResult(TOperationProgress*)>& operation)
{
    TOperationProgress progress;
    progress.OnChange = [this](int percent, const std::string& fileName) { ShowProgress(percent, fileName); };
    FProgress = &progress;
    SetBusy(true);

    std::unique_ptr<TLaunchProgress> launchWindow;
    QTimer launchDelay;
    if (FLaunchRun) {
        launchWindow = std::make_unique<TLaunchProgress>([this] { CancelOperation(); });
        launchDelay.setSingleShot(true);
        connect(&launchDelay, &QTimer::timeout, launchWindow.get(), [this, window = launchWindow.get()] {
            FLaunchProgress = window;
            window->SetProgress(ProgressBar->value(), lblProgressFile->FullText());
            window->show();
        });
        launchDelay.start(LaunchProgressDelayMs);
    }

    TPackageResult result = TPackageResult::Failed;
    struct TEnd // also when an exception leaves the operation
    {
        THoved* Window;
        TLaunchProgress* Launch;
        QTimer* LaunchDelay;
        ~TEnd()
        {
            LaunchDelay->stop();
            Window->FProgress = nullptr;
            Window->FLaunchProgress = nullptr;
            if (Launch) {
                Launch->Finish();
            }
            Window->EndProgressDisplay();
            Window->SetBusy(false);
        }
    };
    {
        TEnd end{this, launchWindow.get(), &launchDelay};
        result = operation(&progress);
    }

    if (result == TPackageResult::Canceled) {
        if (FCloseAfterOperation) {
            FCloseAfterOperation = false;
            close(); // saves the settings as any close does, and ends
        } else {
            ShowPackageMessage(Canceled);
        }
    } else if (FCloseAfterOperation) {
        FCloseAfterOperation = false;
        close();
    }
    return result;
}

void THoved::ShowProgress(int percent, const std::string& fileName)
{
    const QString name = QString::fromStdString(platform::ShownName(fileName));
    ProgressBar->setValue(percent);
    if (percent >= 100) {
        // The work is done; what follows is its message.
        EndProgressDisplay();
        return;
    }
    if (!FLaunchRun && !ProgressStrip->isVisible()) {
        ProgressStrip->show();
        setCursor(Qt::BusyCursor);
        // The focus stays where the work was started from: a second Enter there must not press
        // "Avbryt" (the action buttons are disabled meanwhile). Escape and a click cancel.
    }
    lblProgressFile->SetFullText(name);
    if (FLaunchProgress) {
        FLaunchProgress->SetProgress(percent, name);
    }
}

void THoved::EndProgressDisplay()
{
    ProgressStrip->hide();
    lblProgressFile->SetFullText(QString());
    unsetCursor();
    if (FLaunchProgress) {
        FLaunchProgress->Finish();
        FLaunchProgress = nullptr;
    }
}

void THoved::SetBusy(bool busy)
{
    for (QWidget* control : std::initializer_list<QWidget*>{btnEncrypt, btnDecrypt, btnEncryptedFile, btnFileToEncrypt,
                                                            btnDecryptToFolder, btnEncryptToFolder}) {
        control->setEnabled(!busy);
    }
    for (QAction* action : {mnuAssosier, mnuFjernAssosiasjon, mnuOppdater}) {
        action->setEnabled(!busy);
    }
    if (busy) {
        ProgressBar->setValue(0);
        FFocusBefore = focusWidget();
    } else if (FFocusBefore) {
        FFocusBefore->setFocus();
    }
}

void THoved::CancelOperation()
{
    if (FProgress) {
        FProgress->Cancel();
    }
}

namespace {

void ShowAssociationReport(const shell::TAssociationReport& report)
{
    platform::UserInterface().MessageBox(report.Message, package_texts::AppTitle,
                                         platform::MB_OK |
                                             (report.Done ? platform::MB_ICONINFORMATION : platform::MB_ICONWARNING));
}

} // namespace

void THoved::mnuAssosierClick()
{
    ShowAssociationReport(
        shell::WriteAssociation(shell::TAssociationPaths::FromEnvironment(), shell::AssociationProgramPath()));
}

void THoved::mnuFjernAssosiasjonClick()
{
    ShowAssociationReport(shell::RemoveAssociation(shell::TAssociationPaths::FromEnvironment()));
}

void THoved::mnuOppdaterClick()
{
    if (OpenDownloadPage()) {
        close();
    }
}

void THoved::mnuFjernhjelpClick() { platform::UserInterface().OpenDocument(VendorAddress(app_texts::SupportPath)); }

void THoved::mnuHjelpClick() { platform::UserInterface().OpenDocument(VendorAddress(app_texts::AboutPath)); }
