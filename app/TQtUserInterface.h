// TQtUserInterface.h -- the platform's user-interface services, implemented with Qt Widgets.
#pragma once

#include "platform/UserInterface.h"

#include <QObject>

class TQtUserInterface : public QObject, public platform::TUserInterface
{
    Q_OBJECT

public:
    // Watches the application object for quit requests, so PumpMessages can report them.
    TQtUserInterface();
    ~TQtUserInterface() override;

    // A QMessageBox with the icon and buttons of the style flags, over the active window; the text
    // is plain text (never markup), its "\n\r" pairs one line break each, the buttons Norwegian.
    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    bool PumpMessages() override;
    // A path (absolute or relative) opens as a local file or folder; anything with a scheme as an address.
    bool OpenDocument(const std::string& target) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool FQuitSeen = false;
};
