// TLarkotApplication.cpp -- the general error report.
#include "app/TLarkotApplication.h"

#include "app/AppLook.h"
#include "app/NorwegianTexts.h"
#include "app/shell/DesktopAssociation.h"
#include "platform/ShownText.h"
#include "platform/UserInterface.h"

TLarkotApplication::TLarkotApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    InstallNorwegianTexts(*this);
    setWindowIcon(ProgramIcon());
    // The desktop file's name: the Wayland app id of every window, by which a shell finds the
    // program's name and icon.
    setDesktopFileName(QString::fromLatin1(shell::AppId));
}

bool TLarkotApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    }
    return false;
}

void TLarkotApplication::ShowException(const std::exception& error)
{
    const auto* app = qobject_cast<TLarkotApplication*>(QCoreApplication::instance());
    const std::string caption = app ? app->Title().toStdString() : std::string("Zerva Larkot");
    // One line: a name inside the text must not start another.
    platform::UserInterface().MessageBox(platform::ShownName(error.what()), caption,
                                         platform::MB_OK | platform::MB_ICONERROR);
}
