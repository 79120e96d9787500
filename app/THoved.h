// THoved.h -- the main window: the "Dekrypter" and "Krypter" panels, their browse buttons and the menu.
#pragma once

#include "package/FolderAccess.h"

#include <QMainWindow>
#include <QString>
#include <string>

class QAction;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;

class THoved : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the layout, then runs FormCreate (caption, placement and last paths from the settings file).
    explicit THoved(QWidget* parent = nullptr);
    ~THoved() override;

    // True when a new file can be created, written and closed in the folder; never shows a message.
    static bool WriteAccessToFolder(const std::string& FolderName) { return ::WriteAccessToFolder(FolderName); }

    // The login password, set once after the window is created; the key material of every package.
    QString password;

    QMenuBar* MainMenu1;
    QMenu* Fil1;
    QAction* mnuAssosier;
    QAction* mnuOppdater;
    QMenu* mnuHjelp;
    QAction* mnuFjernhjelp;
    QAction* Om1;

    QGroupBox* GroupBox2;
    QLabel* Label4;
    QLabel* Label3;
    QLineEdit* txtEncryptedFile;
    QLineEdit* txtDecryptToFolder;
    QPushButton* btnEncryptedFile;
    QPushButton* btnDecryptToFolder;
    QPushButton* btnDecrypt;

    QGroupBox* GroupBox1;
    QLabel* Label2;
    QLabel* Label1;
    QLineEdit* txtFileToEncrypt;
    QLineEdit* txtEncryptToFolder;
    QPushButton* btnFileToEncrypt;
    QPushButton* btnEncryptToFolder;
    QPushButton* btnEncrypt;

    // The folder picker of both folder buttons, created with the window.
    QFileDialog* selectfolder;

public slots:
    void FormCreate();
    // Saves placement and paths unless the left edge is negative. Raises platform::Exception
    // ("Unable to write to <file>") when the settings file cannot be written.
    void FormClose();

    void btnEncryptedFileClick();
    void btnFileToEncryptClick();
    void btnDecryptToFolderClick();
    void btnEncryptToFolderClick();
    void btnEncryptClick();
    void btnDecryptClick();

    void mnuAssosierClick();
    void mnuOppdaterClick();
    void mnuFjernhjelpClick();
    void mnuHjelpClick();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BrowseFile(QLineEdit* field, const QString& title, const QString& filter);
    void BrowseFolder(QLineEdit* field, const QString& title);
};
