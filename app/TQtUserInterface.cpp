// TQtUserInterface.cpp -- message boxes, the message pump and the desktop's open action with Qt.
#include "app/TQtUserInterface.h"

#include "app/AppLook.h"
#include "app/NorwegianTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

TQtUserInterface::TQtUserInterface()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
}

TQtUserInterface::~TQtUserInterface()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

int TQtUserInterface::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case platform::MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case platform::MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case platform::MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case platform::MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }

    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (flags & 0x0F) {
    case platform::MB_OKCANCEL:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case platform::MB_YESNOCANCEL:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
        break;
    case platform::MB_YESNO:
        buttons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
        break;
    default:
        break;
    }

    QMessageBox box(icon, QString::fromStdString(caption), MessageText(text), buttons, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    // Texts may hold file names from a package or the disk: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(escape);
    if ((flags & platform::MB_DEFBUTTON2) != 0 && buttons != QMessageBox::Ok) {
        box.setDefaultButton(escape == QMessageBox::Cancel && (buttons & QMessageBox::No) ? QMessageBox::No : escape);
    }
    box.setAccessibleName(QString::fromStdString(caption));
    box.setAccessibleDescription(box.text());
    SetProgramIcon(&box);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return platform::IDYES;
    case QMessageBox::No:
        return platform::IDNO;
    case QMessageBox::Cancel:
        return platform::IDCANCEL;
    case QMessageBox::Ok:
        return platform::IDOK;
    default:
        // Closed by the window system: the answer the Escape key would have given.
        return escape == QMessageBox::Ok ? platform::IDOK
                                         : (escape == QMessageBox::No ? platform::IDNO : platform::IDCANCEL);
    }
}

bool TQtUserInterface::PumpMessages()
{
    QCoreApplication::processEvents();
    return FQuitSeen;
}

bool TQtUserInterface::OpenDocument(const std::string& target)
{
    const QString text = QString::fromStdString(target);
    QUrl url(text);
    if (url.scheme().isEmpty() || text.startsWith(QLatin1Char('/'))) {
        url = QUrl::fromLocalFile(QDir::current().absoluteFilePath(text));
    }
    return QDesktopServices::openUrl(url);
}

bool TQtUserInterface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        FQuitSeen = true;
    }
    return QObject::eventFilter(watched, event);
}
