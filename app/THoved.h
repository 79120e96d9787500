// THoved.h -- the main window: wires its parts (the "Dekrypter" and "Krypter" panels, the progress
// strip, the operation runner, the settings) to the menu, the handlers and the one-file launch.
#pragma once

#include "app/TOperationRunner.h"
#include "app/TPathPanel.h"
#include "package/FolderAccess.h"
#include "package/PackageOperations.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFileDialog;
class QLineEdit;
class QMimeData;
class TLaunchProgress;
class TOperationProgress;
class TProgressStrip;

class THoved : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the layout, then runs FormCreate (caption, placement and last paths from the settings file).
    explicit THoved(QWidget* parent = nullptr);
    ~THoved() override;

    // The package operations, usable without a window; they live in package/ (see PackageOperations.h).
    static bool WriteAccessToFolder(const std::string& FolderName) { return ::WriteAccessToFolder(FolderName); }
    static TPackageResult Encrypt(const std::string& strPassword, const std::string& strOpenFiles,
                                  const std::string& strToFile)
    {
        return ::Encrypt(strPassword, strOpenFiles, strToFile);
    }
    static TPackageResult Encrypt(const std::string& strPassword, const std::vector<std::string>& files,
                                  const std::string& strToFile, TOperationProgress* progress = nullptr)
    {
        return ::Encrypt(strPassword, files, strToFile, progress);
    }
    static TPackageResult Decrypt(const std::string& strPassword, const std::string& strOpenFile,
                                  const std::string& strToFolder, TOperationProgress* progress = nullptr)
    {
        return ::Decrypt(strPassword, strOpenFile, strToFolder, progress);
    }

    // Shows the window as the program starts it. With exactly one argument the window never goes
    // on the screen (a compositor may ignore the move off it) and the activation work, with the
    // launch, runs at once and closes the window; otherwise the window is shown and each real
    // activation runs FormActivate.
    void Start();
    // The command-line arguments after the program name; QCoreApplication::arguments() unless set.
    QStringList Arguments() const;
    void SetArguments(const QStringList& arguments) { FArguments = arguments; }

    // The login password, set once after the window is created (before it is shown); the key
    // material of every package. The window wipes it when it goes.
    void SetPassword(const QString& value) { password = value; }
    const QString& Password() const { return password; }
    // The edition notice was answered earlier in this run (the files opened together after the
    // first): the launch does not ask it again.
    void SetEditionNoticeAnswered() { FEditionNoticeAnswered = true; }

    // True while a package operation started from the window or the launch runs.
    bool Busy() const { return FRunner->Busy(); }
    // "Avbryt": asks the running operation to stop (nothing when none runs).
    void CancelOperation() { FRunner->Cancel(); }
    // The one-argument launch's own progress window while it is open, else nullptr.
    TLaunchProgress* LaunchProgress() const { return FRunner->LaunchProgress(); }

public slots:
    void FormCreate();
    // Saves placement and paths unless the left edge is negative. Raises platform::Exception
    // ("Unable to write to <file>") when the settings file cannot be written.
    void FormClose();
    // The edition notice, then, with exactly one argument, the move off the screen and the
    // decrypt or encrypt launch, which ends by closing the window.
    void FormActivate();

    void btnEncryptedFileClick();
    void btnFileToEncryptClick();
    void btnDecryptToFolderClick();
    void btnEncryptToFolderClick();
    void btnEncryptClick();
    void btnDecryptClick();

    void mnuAssosierClick();
    void mnuFjernAssosiasjonClick();
    void mnuOppdaterClick();
    void mnuFjernhjelpClick();
    void mnuHjelpClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    // False where the platform cannot report a window's position (Wayland).
    static bool PositionKnown();
    // Points Qt's own settings (its file dialogs' state) at the folder of the program's settings
    // when they live beside the program; the user's settings folder otherwise.
    static void KeepQtStateWithSettings();
    // Shrinks the window to the available area of its screen and, where positions are known,
    // moves it inside (the minimum size wins on a screen smaller than that).
    void FitToScreen();
    // FormActivate through the general error report, guarded against running inside itself.
    void RunActivation();
    void DecryptLaunch(const std::string& argument);
    void EncryptLaunch(const std::string& argument);
    // With `several`, the dialog takes several files, which then go into one package as a drop's do.
    void BrowseFile(QLineEdit* field, const QString& title, const QString& filter, bool several = false);
    void BrowseFolder(QLineEdit* field, const QString& title);
    // Files dropped on the window or on a field (target), as the drop rules decide (DropRules.h).
    // False, changing nothing, for a drop that sets nothing; with apply off only the answer is
    // given. The drop of a folder on "Fil som skal krypteres" says that only files can be encrypted.
    bool DropFiles(QWidget* target, const QMimeData* data, bool apply);
    // Runs one package operation at a time with the progress shown (the strip, or in the launch
    // the progress window once the work lasts a second); a cancelled one ends with "Avbrutt."
    // unless the window is closing, and a close answered "Ja" meanwhile follows it.
    TPackageResult RunOperation(const std::function<TPackageResult(TOperationProgress*)>& operation);
    // A launch's last steps: a folder that cannot be written gets `noWriteAccess`, then the login
    // must still be in effect, and the operation runs with the password's bytes (wiped when it is
    // done). None when it did not run.
    std::optional<TPackageResult>
    LaunchOperation(const std::string& folder, const char* noWriteAccess,
                    const std::function<TPackageResult(const std::string& key,
                                                       const std::shared_ptr<platform::TDirectoryHandle>& opened,
                                                       TOperationProgress*)>& operation);
    // Locks the buttons and the menu commands that start work while an operation runs.
    void LockControls(bool busy);
    // The files the "Fil som skal krypteres" field stands for: the dropped files while the field
    // shows them, else the field's text as one path.
    std::vector<std::string> FilesToEncrypt() const;

    QString password;

    TPathPanel FDecrypt; // "Dekrypter": the package and the folder it is decrypted into
    TPathPanel FEncrypt; // "Krypter": the file or files and the folder the package goes into
    // The four fields, whose texts are the only state of the panels.
    QLineEdit* txtEncryptedFile = nullptr;
    QLineEdit* txtDecryptToFolder = nullptr;
    QLineEdit* txtFileToEncrypt = nullptr;
    QLineEdit* txtEncryptToFolder = nullptr;
    // The menu commands locked while an operation runs.
    QAction* mnuAssosier = nullptr;
    QAction* mnuFjernAssosiasjon = nullptr;
    QAction* mnuOppdater = nullptr;
    // The folder picker of both folder buttons, created with the window.
    QFileDialog* selectfolder = nullptr;
    TProgressStrip* FProgressStrip = nullptr;  // below the panels, shown only while an operation runs
    std::unique_ptr<TOperationRunner> FRunner; // made with the strip, in the constructor

    std::optional<QStringList> FArguments;
    bool FStartMaximized = false;      // closed maximised last time: Start shows it maximised
    bool FLaunchRun = false;           // started with one argument: never on the screen, nothing to save
    bool FActivating = false;          // the activation work is queued or running
    bool FOwnDialogShown = false;      // a modal dialog of ours opened since the last activation
    bool FClosing = false;             // the close was accepted: no activation work any more
    bool FCloseAfterOperation = false; // closing was answered "Ja" while it ran
    QStringList FDroppedFiles;         // the files of the last drop on "Fil som skal krypteres"

    bool FEditionNoticeAnswered = false; // SetEditionNoticeAnswered
};
