// TQtUserInterface.cpp -- message boxes, the message pump and the desktop's open action with Qt.
#include "app/TQtUserInterface.h"

#include "app/AppLook.h"
#include "app/NorwegianTexts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>
#include <algorithm>

namespace {

// How wide a line of a message may run before it is elided (about 70 average characters).
int MessageLineWidth(const QMessageBox& box)
{
    int width = box.fontMetrics().averageCharWidth() * 70;
    if (const QScreen* screen = box.screen()) {
        width = std::min(width, screen->availableGeometry().width() * 2 / 3);
    }
    return std::max(width, 200);
}

// Qt's own Wayland title bar (where the compositor draws none) centres the caption in 14-pixel
// type between the icon and three buttons; a box at least this wide shows it whole.
void FitCaption(QMessageBox& box)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        qEnvironmentVariableIsSet("QT_WAYLAND_DISABLE_WINDOWDECORATION")) {
        return;
    }
    QFont font = QApplication::font();
    font.setPixelSize(14);
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + 2 * 88;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
}

} // namespace

QString FitMessageLines(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // Words are wrapped by the box; only a word wider than a line (a path) is elided.
        QStringList words = line.split(QLatin1Char(' '));
        for (QString& word : words) {
            if (metrics.horizontalAdvance(word) > width) {
                word = metrics.elidedText(word, Qt::ElideMiddle, width);
            }
        }
        line = words.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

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

    const QString whole = MessageText(text);
    QMessageBox box(icon, QString::fromStdString(caption), whole, buttons, Owner());
    box.setObjectName(QStringLiteral("MessageBox"));
    // Texts may hold file names from a package or the disk: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(escape);
    if ((flags & platform::MB_DEFBUTTON2) != 0 && buttons != QMessageBox::Ok) {
        box.setDefaultButton(escape == QMessageBox::Cancel && (buttons & QMessageBox::No) ? QMessageBox::No : escape);
    }
    box.setAccessibleName(QString::fromStdString(caption));
    box.setAccessibleDescription(whole);
    SetProgramIcon(&box);
    // A line too long for the box (a long path has no space to wrap at) is elided in the middle;
    // the whole text is then in the box's details.
    const QString shown = FitMessageLines(whole, box.fontMetrics(), MessageLineWidth(box));
    if (shown != whole) {
        box.setText(shown);
        box.setDetailedText(whole);
        box.setToolTip(whole);
    }
    FitCaption(box);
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

QWidget* TQtUserInterface::Owner() const
{
    // The active window; between two boxes (the one before has closed, the window has not been
    // told it is active again) the window that was active last, so the box opens over it.
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (FLastActive && FLastActive->isVisible()) {
        return FLastActive;
    }
    // A compositor may not have activated any window yet: the main window, when it is shown.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(window) && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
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
    if (event->type() == QEvent::WindowActivate) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->isWindow() && !qobject_cast<QMessageBox*>(window)) {
            FLastActive = window;
        }
    }
    return QObject::eventFilter(watched, event);
}
