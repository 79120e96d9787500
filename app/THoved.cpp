// THoved.cpp -- the main window: its parts wired together, create and close, browse and action
// buttons, drops, activation and launch, and the menu.
#include "app/THoved.h"

#include "app/LoginCheck.h"

#include "app/AppLook.h"
#include "app/AppSettings.h"
#include "app/AppTexts.h"
#include "app/DropRules.h"
#include "app/Edition.h"
#include "app/LarkotFonts.h"
#include "app/SecretText.h"
#include "app/TAnchors.h"
#include "app/TLarkotApplication.h"
#include "app/TLaunchProgress.h"
#include "app/TProgressStrip.h"
#include "app/TWindowSettings.h"
#include "app/shell/DesktopAssociation.h"
#include "package/OperationProgress.h"
#include "package/PackageMessages.h"
#include "package/PackageOperations.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "platform/DirectoryHandle.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <iterator>
#include <utility>

namespace {

// Another user's folder that others may write in is refused with its sentence before the write
// probe; the warning for a folder others can change the operation gives itself.
bool RefusedFolder(const platform::TDirectoryHandle& folder)
{
    return FolderExposure(folder) == TFolderExposure::OthersFolder && !ClearedForWriting(folder);
}

constexpr int DesignClientWidth = 802;
constexpr int DesignClientHeight = 183;
constexpr int MinimumHeight = 250;
constexpr int MinimumWidth = 420;
constexpr int NoPlaceMarker = -5000;
constexpr int DefaultPlace = 200;
constexpr int OffScreen = -5000;
// The progress strip: below the "Krypter" box, lined up with the boxes.
constexpr int StripLeft = 4;
constexpr int StripTop = 182;
constexpr int StripWidth = 790;
constexpr int StripHeight = 30;
// The frame a window manager usually puts around a window, before the real one is known.
constexpr int TitleAllowance = 32;
constexpr int FrameAllowance = 4;

constexpr const char* Canceled = "Avbrutt.";
constexpr const char* CloseWhileBusy = "En operasjon p\xC3\xA5g\xC3\xA5r. Avbryte og avslutte?";

TPathRowDesign Row(const char* role, const char* labelName, const char* caption, int labelTop, int fieldTop,
                   int browseTop, const char* chooses)
{
    return {role, labelName, caption, labelTop, fieldTop, browseTop, chooses};
}

TPathPanelDesign Panel(const char* boxName, const char* caption, int top, const char* actionName,
                       const char* actionCaption, int actionTop, const TPathRowDesign& source,
                       const TPathRowDesign& folder)
{
    return {boxName, caption, top, actionName, actionCaption, actionTop, source, folder};
}

// A confirmation box with Yes and No; true unless the answer is No (or, with yesOnly, for Yes only).
bool Confirmed(const char* question, bool unlessNo = true)
{
    const int answer = platform::UserInterface().MessageBox(question, package_texts::AppTitle,
                                                            platform::MB_YESNO | platform::MB_ICONQUESTION);
    return unlessNo ? answer != platform::IDNO : answer == platform::IDYES;
}

std::string VendorAddress(const char* path) { return std::string(LARKOT_VENDOR_BASE_URL) + path; }

} // namespace

THoved::THoved(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Hoved"));
    setFont(TahomaFont(11));
    BuildMenu();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->resize(DesignClientWidth, DesignClientHeight);
    setCentralWidget(client);
    auto* clientAnchors = new TAnchors(client, DesignClientWidth);

    // The labels' underlined letters differ from the buttons' D, K and A and the menus' F and H.
    FDecrypt = TPathPanel::Build(client, *clientAnchors,
                                 Panel("GroupBox2", "Dekrypter", 11, "btnDecrypt", "&Dekrypter fil", 30,
                                       Row("EncryptedFile", "Label4", "Kry&ptert fil", 22, 17, 18, "Velg kryptert fil"),
                                       Row("DecryptToFolder", "Label3", "&Mappe for dekryptert fil", 45, 42, 43,
                                           "Velg mappe for dekryptert fil")));
    FEncrypt = TPathPanel::Build(
        client, *clientAnchors,
        Panel("GroupBox1", "Krypter", 98, "btnEncrypt", "&Krypter fil", 32,
              Row("FileToEncrypt", "Label2", "Fil &som skal krypteres", 26, 20, 20, "Velg fil som skal krypteres"),
              Row("EncryptToFolder", "Label1", "Mappe for k&ryptert fil", 49, 45, 47, "Velg mappe for kryptert fil")));
    txtEncryptedFile = FDecrypt.Source.Field;
    txtDecryptToFolder = FDecrypt.Folder.Field;
    txtFileToEncrypt = FEncrypt.Source.Field;
    txtEncryptToFolder = FEncrypt.Folder.Field;

    FProgressStrip = new TProgressStrip(client, [this] { CancelOperation(); });
    clientAnchors->Stretch(FProgressStrip, QRect(StripLeft, StripTop, StripWidth, StripHeight));
    FRunner = std::make_unique<TOperationRunner>(this, FProgressStrip, [this](bool busy) { LockControls(busy); });

    // The "Krypter" box comes first, each box in its own order: action button, folder, file, browse buttons.
    QWidget* const tabOrder[] = {
        FEncrypt.Action, FEncrypt.Folder.Field, FEncrypt.Source.Field, FEncrypt.Source.Browse, FEncrypt.Folder.Browse,
        FDecrypt.Action, FDecrypt.Folder.Field, FDecrypt.Source.Field, FDecrypt.Source.Browse, FDecrypt.Folder.Browse};
    for (size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
    FEncrypt.Action->setFocus();

    const struct
    {
        QPushButton* Button;
        void (THoved::*Handler)();
    } clicks[] = {
        {FDecrypt.Source.Browse, &THoved::btnEncryptedFileClick},
        {FEncrypt.Source.Browse, &THoved::btnFileToEncryptClick},
        {FDecrypt.Folder.Browse, &THoved::btnDecryptToFolderClick},
        {FEncrypt.Folder.Browse, &THoved::btnEncryptToFolderClick},
        {FEncrypt.Action, &THoved::btnEncryptClick},
        {FDecrypt.Action, &THoved::btnDecryptClick},
    };
    for (const auto& click : clicks) {
        connect(click.Button, &QPushButton::clicked, this,
                ReportingExceptions([this, handler = click.Handler] { (this->*handler)(); }));
    }

    // Files dropped anywhere on the window set paths; the fields never take the URL text.
    setAcceptDrops(true);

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
    setMinimumSize(MinimumWidth, std::max(MinimumHeight, menuBar()->sizeHint().height() + StripTop + StripHeight + 4));

    // The design size: the client area with the menu bar above it, at the top left corner.
    resize(DesignClientWidth, DesignClientHeight + menuBar()->sizeHint().height());
    move(0, 0);

    FormCreate();
}

void THoved::BuildMenu()
{
    QMenuBar* mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("MainMenu1"));
    mainMenu->setAccessibleName(QStringLiteral("Meny"));
    const auto addMenu = [mainMenu](const char* name, const char* caption) {
        QMenu* menu = mainMenu->addMenu(QString::fromUtf8(caption));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };
    const auto addItem = [this](QMenu* menu, const char* name, const char* caption, void (THoved::*handler)()) {
        QAction* action = menu->addAction(QString::fromUtf8(caption), this,
                                          ReportingExceptions([this, handler] { (this->*handler)(); }));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    QMenu* file = addMenu("Fil1", "&Fil");
    mnuAssosier = addItem(file, "mnuAssosier", "&Assosier med .zervalarkot filer", &THoved::mnuAssosierClick);
    mnuFjernAssosiasjon = addItem(file, "mnuFjernAssosiasjon", "&Fjern assosiasjon med .zervalarkot filer",
                                  &THoved::mnuFjernAssosiasjonClick);
    mnuOppdater = addItem(file, "mnuOppdater", "&Oppdater programmet", &THoved::mnuOppdaterClick);
    QMenu* help = addMenu("mnuHjelp", "&Hjelp");
    addItem(help, "mnuFjernhjelp", "&Fjernhjelp", &THoved::mnuFjernhjelpClick);
    addItem(help, "Om1", "&Om", &THoved::mnuHjelpClick);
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

    using TPlaceValue = TWindowSettings::TPlaceValue;
    const TWindowSettings settings;
    move(x(), settings.Place(TPlaceValue::Top, y()));
    if (y() == NoPlaceMarker) {
        move(x(), DefaultPlace);
    }
    move(settings.Place(TPlaceValue::Left, x()), y());
    if (x() == NoPlaceMarker) {
        move(DefaultPlace, y());
    }
    resize(settings.Place(TPlaceValue::Width, width()), height());
    resize(width(), settings.Place(TPlaceValue::Height, height()));
    if (height() < MinimumHeight) {
        resize(width(), MinimumHeight);
    }
    FitToScreen();
    FStartMaximized = settings.Maximized();

    const TLastPaths paths = settings.LastPaths();
    txtFileToEncrypt->setText(paths.FileToEncrypt);
    txtEncryptToFolder->setText(paths.EncryptToFolder);
    txtEncryptedFile->setText(paths.EncryptedFile);
    txtDecryptToFolder->setText(paths.DecryptToFolder);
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
    // A maximised (or full-screen) window keeps the place it had before, and says it was maximised;
    // the key is written only once a window has been closed maximised.
    const bool maximized = isMaximized() || isFullScreen();
    QRect place(pos(), size());
    if (maximized && normalGeometry().isValid()) {
        place = QRect(normalGeometry().topLeft() - (geometry().topLeft() - pos()), normalGeometry().size());
    }
    // Where the platform cannot tell the position, the stored one stays and only the size is saved.
    TWindowSettings().Save(
        place, PositionKnown(), maximized,
        {txtFileToEncrypt->text(), txtEncryptToFolder->text(), txtEncryptedFile->text(), txtDecryptToFolder->text()});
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
        FProgressStrip->Cancel();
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
    if (several) {
        // A hidden file typed among several names is one the user wants: the dialog takes only
        // names it lists.
        dlg.setFilter(dlg.filter() | QDir::Hidden);
    }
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
        // A FIFO, device or socket is left to the packing, which cannot open it and names it.
        if (const char* refusal = EncryptSourceRefusal(SourceFault(source))) {
            ShowPackageMessage(refusal);
            return;
        }
        older = older || ModifiedMoreThanAnHourAgo(source);
    }
    if (older && !Confirmed(package_texts::FileOlderThanAnHour)) {
        return;
    }
    // The folder is opened once, here; the package's name, the write probe and the package itself
    // go through that handle.
    std::shared_ptr<platform::TDirectoryHandle> opened;
    if (OpenDestination(folder, opened) != TRequestFault::None) {
        ShowPackageMessage(package_texts::FolderMissing);
        return;
    }
    const std::string name = PackageFileName(sources.front(), opened->NameMax());
    if (RefusedFolder(*opened)) {
        return;
    }
    if (WriteFault(*opened) != TRequestFault::None) {
        ShowPackageMessage(package_texts::NoWriteAccess);
        return;
    }
    RunOperation([&](TOperationProgress* progress) {
        return ::Encrypt(key, sources, opened, name, progress, folder + "/" + name);
    });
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
    std::shared_ptr<platform::TDirectoryHandle> opened;
    if (OpenDestination(folder, opened) != TRequestFault::None) {
        ShowPackageMessage(package_texts::DecryptFolderMissing);
        return;
    }
    if (RefusedFolder(*opened)) {
        return;
    }
    if (WriteFault(*opened) != TRequestFault::None) {
        ShowPackageMessage(package_texts::NoWriteAccess);
        return;
    }
    const TPackageResult result =
        RunOperation([&](TOperationProgress* progress) { return ::Decrypt(key, package, opened, progress); });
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
    if (Arguments().size() > 1) {
        // Several files typed after the program's name (a terminal; the file managers pass one):
        // they set the fields as a drop of them on the window would.
        // A mix that a drop would not take (a package among them) leaves the fields as they were.
        QList<QUrl> urls;
        bool missing = false;
        for (const QString& argument : Arguments()) {
            const std::string path = platform::ExpandFileName(argument.toStdString());
            missing = missing || !platform::PathExists(path);
            urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
        }
        QMimeData given;
        given.setUrls(urls);
        if (!DropFiles(this, &given, true) && missing) {
            ShowPackageMessage(package_texts::SourceMissing);
        }
    }
}

bool THoved::DropFiles(QWidget* target, const QMimeData* data, bool apply)
{
    if (Busy() || !data || !data->hasUrls()) {
        return false;
    }
    TDropTarget on = TDropTarget::Window;
    if (target == txtEncryptedFile) {
        on = TDropTarget::EncryptedFile;
    } else if (target == txtDecryptToFolder) {
        on = TDropTarget::DecryptToFolder;
    } else if (target == txtFileToEncrypt) {
        on = TDropTarget::FileToEncrypt;
    } else if (target == txtEncryptToFolder) {
        on = TDropTarget::EncryptToFolder;
    }
    const TDropOutcome outcome = DropOutcome(on, DroppedItems(data->urls()));
    if (!apply) {
        return outcome.TakenWhileDragged();
    }
    using TAction = TDropOutcome::TAction;
    switch (outcome.Action) {
    case TAction::Refuse:
        break;
    case TAction::RefuseOnlyFiles:
        // Said once the drop is over (a box inside the drop would hold the file manager up).
        QTimer::singleShot(0, this, [] { ShowPackageMessage(app_texts::OnlyFilesEncrypted); });
        break;
    case TAction::SetFolder:
        static_cast<QLineEdit*>(target)->setText(outcome.Paths.constFirst());
        break;
    case TAction::SetEncryptedFile:
        txtEncryptedFile->setText(outcome.Paths.constFirst());
        break;
    case TAction::SetFilesToEncrypt:
        FDroppedFiles = outcome.Paths.size() > 1 ? outcome.Paths : QStringList();
        txtFileToEncrypt->setText(outcome.Paths.join(QLatin1Char(';')));
        break;
    }
    return outcome.TakenOnDrop();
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
    // A box that an operation shows (its result, its failure, a question) is the one thing on
    // the screen: the progress display ends there, a launch's progress window included.
    if (event->type() == QEvent::Show && Busy()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget->isModal() && widget != this && widget != LaunchProgress()) {
            FRunner->MessageShown();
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
    if (!FEditionNoticeAnswered && EditionNoticeDue()) {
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
    const std::optional<TPackageResult> result =
        LaunchOperation(folder, app_texts::LaunchNoWriteAccessDecrypt,
                        [&](const std::string& key, const std::shared_ptr<platform::TDirectoryHandle>& opened,
                            TOperationProgress* progress) { return ::Decrypt(key, argument, opened, progress); });
    if (result && *result != TPackageResult::Canceled) {
        platform::UserInterface().OpenDocument(folder);
    }
}

void THoved::EncryptLaunch(const std::string& argument)
{
    // Only a folder is refused here (the program's start refuses it before the login too): a
    // name that holds no file counts as very old, and the packing names what it could not take.
    if (const char* refusal = LaunchRefusal(argument)) {
        ShowPackageMessage(refusal);
        return;
    }
    txtFileToEncrypt->setText(QString::fromStdString(argument));
    const std::string folder = platform::ExtractFileDir(argument);
    if (ModifiedMoreThanAnHourAgo(argument) && !Confirmed(app_texts::LaunchFileOlderThanAnHour)) {
        return;
    }
    // The argument is one file, whatever its name holds (";" included).
    LaunchOperation(folder, app_texts::LaunchNoWriteAccessEncrypt,
                    [&](const std::string& key, const std::shared_ptr<platform::TDirectoryHandle>& opened,
                        TOperationProgress* progress) {
                        const std::string name = PackageFileName(argument, opened->NameMax());
                        return ::Encrypt(key, {argument}, opened, name, progress, folder + "/" + name);
                    });
}

std::optional<TPackageResult> THoved::LaunchOperation(
    const std::string& folder, const char* noWriteAccess,
    const std::function<TPackageResult(const std::string& key,
                                       const std::shared_ptr<platform::TDirectoryHandle>& opened, TOperationProgress*)>&
        operation)
{
    // The folder is opened once, here, and used through that handle afterwards.
    std::shared_ptr<platform::TDirectoryHandle> opened;
    if (OpenDestination(folder, opened) == TRequestFault::None && RefusedFolder(*opened)) {
        return std::nullopt;
    }
    if (!opened || WriteFault(*opened) != TRequestFault::None) {
        ShowPackageMessage(noWriteAccess);
        return std::nullopt;
    }
    if (!ConfirmLoginStillInEffect(password)) {
        return std::nullopt; // the hash in effect changed and no new login followed
    }
    const TSecretBytes secret(password); // wiped when the operation is done
    const std::string& key = secret.Bytes();
    return RunOperation([&](TOperationProgress* progress) { return operation(key, opened, progress); });
}

std::vector<std::string> THoved::FilesToEncrypt() const { return FieldFiles(txtFileToEncrypt->text(), FDroppedFiles); }

TPackageResult THoved::RunOperation(const std::function<TPackageResult(TOperationProgress*)>& operation)
{
    const TPackageResult result = FRunner->Run(operation, FLaunchRun);
    if (std::exchange(FCloseAfterOperation, false)) {
        close(); // saves the settings as any close does, and ends
    } else if (result == TPackageResult::Canceled) {
        ShowPackageMessage(Canceled);
    }
    return result;
}

void THoved::LockControls(bool busy)
{
    // What the fields show is what runs: no key typed during the work changes them.
    for (QLineEdit* field : {txtEncryptedFile, txtDecryptToFolder, txtFileToEncrypt, txtEncryptToFolder}) {
        field->setReadOnly(busy);
    }
    for (QPushButton* button : {FEncrypt.Action, FDecrypt.Action, FDecrypt.Source.Browse, FEncrypt.Source.Browse,
                                FDecrypt.Folder.Browse, FEncrypt.Folder.Browse}) {
        button->setEnabled(!busy);
    }
    for (QAction* action : {mnuAssosier, mnuFjernAssosiasjon, mnuOppdater}) {
        action->setEnabled(!busy);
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
