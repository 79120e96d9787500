// HovedControls.h -- the main window's controls for the tests, found by their object names.
#pragma once

#include "app/TElidedLabel.h"
#include "app/THoved.h"

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <stdexcept>
#include <string>

// The one child of `window` of that kind with that name; a missing or doubled name fails the test.
template <typename T> T* NamedControl(const QObject& window, const char* name)
{
    const QList<T*> found = window.findChildren<T*>(QString::fromLatin1(name));
    if (found.size() != 1) {
        throw std::logic_error("the main window has " + std::to_string(found.size()) + " controls named " + name);
    }
    return found.constFirst();
}

// The controls a user meets, under the names they carry in the window.
struct THovedControls
{
    explicit THovedControls(const THoved& hoved)
        : MainMenu1(NamedControl<QMenuBar>(hoved, "MainMenu1")), Fil1(NamedControl<QMenu>(hoved, "Fil1")),
          mnuAssosier(NamedControl<QAction>(hoved, "mnuAssosier")),
          mnuFjernAssosiasjon(NamedControl<QAction>(hoved, "mnuFjernAssosiasjon")),
          mnuOppdater(NamedControl<QAction>(hoved, "mnuOppdater")), mnuHjelp(NamedControl<QMenu>(hoved, "mnuHjelp")),
          mnuFjernhjelp(NamedControl<QAction>(hoved, "mnuFjernhjelp")), Om1(NamedControl<QAction>(hoved, "Om1")),
          GroupBox2(NamedControl<QGroupBox>(hoved, "GroupBox2")), Label4(NamedControl<QLabel>(hoved, "Label4")),
          Label3(NamedControl<QLabel>(hoved, "Label3")),
          txtEncryptedFile(NamedControl<QLineEdit>(hoved, "txtEncryptedFile")),
          txtDecryptToFolder(NamedControl<QLineEdit>(hoved, "txtDecryptToFolder")),
          btnEncryptedFile(NamedControl<QPushButton>(hoved, "btnEncryptedFile")),
          btnDecryptToFolder(NamedControl<QPushButton>(hoved, "btnDecryptToFolder")),
          btnDecrypt(NamedControl<QPushButton>(hoved, "btnDecrypt")),
          GroupBox1(NamedControl<QGroupBox>(hoved, "GroupBox1")), Label2(NamedControl<QLabel>(hoved, "Label2")),
          Label1(NamedControl<QLabel>(hoved, "Label1")),
          txtFileToEncrypt(NamedControl<QLineEdit>(hoved, "txtFileToEncrypt")),
          txtEncryptToFolder(NamedControl<QLineEdit>(hoved, "txtEncryptToFolder")),
          btnFileToEncrypt(NamedControl<QPushButton>(hoved, "btnFileToEncrypt")),
          btnEncryptToFolder(NamedControl<QPushButton>(hoved, "btnEncryptToFolder")),
          btnEncrypt(NamedControl<QPushButton>(hoved, "btnEncrypt")),
          selectfolder(NamedControl<QFileDialog>(hoved, "selectfolder")),
          ProgressStrip(NamedControl<QWidget>(hoved, "ProgressStrip")),
          ProgressBar(NamedControl<QProgressBar>(hoved, "ProgressBar")),
          lblProgressFile(NamedControl<TElidedLabel>(hoved, "lblProgressFile")),
          btnCancel(NamedControl<QPushButton>(hoved, "btnCancel"))
    {
    }

    QMenuBar* MainMenu1;
    QMenu* Fil1;
    QAction* mnuAssosier;
    QAction* mnuFjernAssosiasjon;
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

    QFileDialog* selectfolder;

    QWidget* ProgressStrip;
    QProgressBar* ProgressBar;
    TElidedLabel* lblProgressFile;
    QPushButton* btnCancel;
};

inline THovedControls Controls(const THoved& hoved) { return THovedControls(hoved); }
