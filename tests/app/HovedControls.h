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
    // Searches all descendants, so controls inside group boxes are found as well. Objects of a
    // class derived from T also match.
    const QList<T*> found = window.findChildren<T*>(QString::fromLatin1(name));
    // The matches are counted because findChild would quietly return the first of two. An
    // exception is used since this runs in member initialisers, where a GoogleTest ASSERT cannot
    // return; GoogleTest reports it as a failure of the running test.
    if (found.size() != 1) {
        throw std::logic_error("the main window has " + std::to_string(found.size()) + " controls named " + name);
    }
    return found.constFirst();
}

// The controls a user meets, under the names they carry in the window.
struct THovedControls
{
    // Keeps a reference and plain pointers, all owned by the window, so the window must outlive
    // this struct.
    explicit THovedControls(const THoved& hoved) : Window(hoved) {}

    // Has to stay the first member: members are initialised in the order they are declared, and
    // each lookup below reads Window.
    const THoved& Window;
    // The names are part of the contract with the window: renaming or removing one control there
    // makes this constructor throw, and every test that builds the struct fails.
    QMenuBar* MainMenu1 = NamedControl<QMenuBar>(Window, "MainMenu1");
    QMenu* Fil1 = NamedControl<QMenu>(Window, "Fil1");
    // Actions are no widgets, but they are found in the same way as long as the window or one of
    // its descendants is their parent.
    QAction* mnuAssosier = NamedControl<QAction>(Window, "mnuAssosier");
    QAction* mnuFjernAssosiasjon = NamedControl<QAction>(Window, "mnuFjernAssosiasjon");
    QAction* mnuOppdater = NamedControl<QAction>(Window, "mnuOppdater");
    QMenu* mnuHjelp = NamedControl<QMenu>(Window, "mnuHjelp");
    QAction* mnuFjernhjelp = NamedControl<QAction>(Window, "mnuFjernhjelp");
    QAction* Om1 = NamedControl<QAction>(Window, "Om1");

    QGroupBox* GroupBox2 = NamedControl<QGroupBox>(Window, "GroupBox2");
    QLabel* Label4 = NamedControl<QLabel>(Window, "Label4");
    QLabel* Label3 = NamedControl<QLabel>(Window, "Label3");
    QLineEdit* txtEncryptedFile = NamedControl<QLineEdit>(Window, "txtEncryptedFile");
    QLineEdit* txtDecryptToFolder = NamedControl<QLineEdit>(Window, "txtDecryptToFolder");
    QPushButton* btnEncryptedFile = NamedControl<QPushButton>(Window, "btnEncryptedFile");
    QPushButton* btnDecryptToFolder = NamedControl<QPushButton>(Window, "btnDecryptToFolder");
    QPushButton* btnDecrypt = NamedControl<QPushButton>(Window, "btnDecrypt");

    QGroupBox* GroupBox1 = NamedControl<QGroupBox>(Window, "GroupBox1");
    QLabel* Label2 = NamedControl<QLabel>(Window, "Label2");
    QLabel* Label1 = NamedControl<QLabel>(Window, "Label1");
    QLineEdit* txtFileToEncrypt = NamedControl<QLineEdit>(Window, "txtFileToEncrypt");
    QLineEdit* txtEncryptToFolder = NamedControl<QLineEdit>(Window, "txtEncryptToFolder");
    QPushButton* btnFileToEncrypt = NamedControl<QPushButton>(Window, "btnFileToEncrypt");
    QPushButton* btnEncryptToFolder = NamedControl<QPushButton>(Window, "btnEncryptToFolder");
    QPushButton* btnEncrypt = NamedControl<QPushButton>(Window, "btnEncrypt");

    // Looked up together with the rest, so the dialog must exist as a child of the window already
    // when the struct is built, not first when a folder is chosen.
    QFileDialog* selectfolder = NamedControl<QFileDialog>(Window, "selectfolder");

    // Asked for as QWidget, which matches whatever widget class the strip has.
    QWidget* ProgressStrip = NamedControl<QWidget>(Window, "ProgressStrip");
    QProgressBar* ProgressBar = NamedControl<QProgressBar>(Window, "ProgressBar");
    TElidedLabel* lblProgressFile = NamedControl<TElidedLabel>(Window, "lblProgressFile");
    QPushButton* btnCancel = NamedControl<QPushButton>(Window, "btnCancel");
};

// Each call looks up all controls again, so keep the result when several are needed. Do not pass a
// temporary window: the result would refer to a destroyed object.
inline THovedControls Controls(const THoved& hoved) { return THovedControls(hoved); }
