// LoginScript.h -- plays the user's part in the login dialog.
#pragma once

#include "app/TPasswordDlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

// Plays the user's part: every time the login dialog is shown, it notes what the dialog looks
// like, then types the next password and presses Enter, or presses "Avbryt" when none is left.
class TLoginScript : public QObject
{
public:
    explicit TLoginScript(std::vector<QString> attempts) : FAttempts(std::move(attempts))
    {
        qApp->installEventFilter(this);
    }
    ~TLoginScript() override { qApp->removeEventFilter(this); }

    struct TSeen
    {
        QString Caption;
        QString Selected; // the text selected in txtPassword when the dialog appeared
        bool EditHasFocus = false;
    };
    std::vector<TSeen> Seen;
    bool EscapeToCancel = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dlg = qobject_cast<TPasswordDlg*>(watched);
        if (dlg && event->type() == QEvent::Show) {
            QTimer::singleShot(0, dlg, [this, dlg] { Play(*dlg); });
        }
        return false;
    }

private:
    void Play(TPasswordDlg& dlg)
    {
        Seen.push_back({dlg.windowTitle(), dlg.txtPassword->selectedText(), dlg.focusWidget() == dlg.txtPassword});
        const size_t next = Seen.size() - 1;
        if (next >= FAttempts.size()) {
            if (EscapeToCancel) {
                QTest::keyClick(&dlg, Qt::Key_Escape);
            } else {
                dlg.CancelBtn->click();
            }
            return;
        }
        // Typed keys replace a selection, as they do for the user. QTest's key names cover only
        // Latin-1, so each character goes as the text of a key press.
        for (const QChar ch : FAttempts[next]) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(dlg.txtPassword, &press);
        }
        QTest::keyClick(dlg.txtPassword, Qt::Key_Return); // "Logg inn" is the default button
    }

    std::vector<QString> FAttempts;
};
