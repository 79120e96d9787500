// TPasswordDlg.h -- the login dialog: asks for this school year's password and checks it.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TPasswordDlg(QWidget* parent = nullptr);

    // The whole login: the edition notice when due, then the dialog until a password matches the
    // stored hash or the user gives up. Answers the accepted password, or an empty text when the
    // login did not succeed for any reason (after its own message, if it has one).
    static QString Execute();

    // Sets the title and widens the dialog when the title would not fit its title bar (checked
    // again once the window is shown and its title bar known).
    void SetTitle(const QString& title);

    QLabel* Label4;
    QLineEdit* txtPassword;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Widens the dialog so that the title fits its title bar, Qt's own on Wayland included.
    void FitTitle();
    bool OwnTitleBar() const;

    int FShift = 0; // how far the controls were moved right to stay centred
};
