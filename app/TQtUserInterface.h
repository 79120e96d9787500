// TQtUserInterface.h -- the platform's user-interface services, implemented with Qt Widgets.
#pragma once

#include "platform/UserInterface.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QFontMetrics;
class QWidget;

class TQtUserInterface : public QObject, public platform::TUserInterface
{
    Q_OBJECT

public:
    // Watches the application object for quit requests, so PumpMessages can report them.
    TQtUserInterface();
    ~TQtUserInterface() override;

    // A QMessageBox with the icon and buttons of the style flags, over the active window (or the
    // one active last, between two boxes); the text is plain text (never markup), its "\n\r"
    // pairs one line break each, the buttons Norwegian. A path too long for a line is elided in
    // the middle, the whole text in the box's details and tooltip.
    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    bool PumpMessages() override;
    // A path (absolute or relative) opens as a local file or folder; anything with a scheme as an address.
    bool OpenDocument(const std::string& target) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* Owner() const;

    bool FQuitSeen = false;
    QPointer<QWidget> FLastActive; // the last window of ours that was active, message boxes aside
};

// The lines of a message as a box of the given line width shows them: a word wider than a line
// (a path has no space to wrap at) is elided in the middle; everything else stays.
QString FitMessageLines(const QString& text, const QFontMetrics& metrics, int width);
