// RunLarkot.cpp -- the program start.
#include "app/RunLarkot.h"

#include "app/AppSettings.h"
#include "app/THoved.h"
#include "app/TLarkotApplication.h"
#include "app/TLaunchHandover.h"
#include "app/TPasswordDlg.h"
#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "platform/PathParts.h"

#include <QCoreApplication>
#include <memory>
#include <optional>

int RunLarkot(TLarkotApplication& app)
{
    // The date conventions (dd.mm.yyyy, "." between the parts) need no setting here: the notice
    // date and every time stamp (platform::TimeStamp) are built with fixed patterns that no
    // regional setting of the user can change, so there is also no reload to turn off.

    // A launch that cannot run says so before anything is asked or handed over (a folder from a
    // file manager's action or script, or typed after the program's name).
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 1) {
        if (const char* refusal = LaunchRefusal(platform::ExpandFileName(arguments.constFirst().toStdString()))) {
            ShowPackageMessage(refusal);
            return 1;
        }
    }

    // A launch (one file, from the file manager) of files opened together: the first of them logs
    // in and takes the others' files; the others end here. Without a session bus each works alone.
    std::optional<TLaunchHandover> handover;
    if (arguments.size() == 1) {
        handover.emplace(QDBusConnection::sessionBus(), LoginKey(HashInEffect()));
        const QString file = QString::fromStdString(platform::ExpandFileName(arguments.constFirst().toStdString()));
        if (handover->Begin(file) == TLaunchHandover::TRole::HandedOver) {
            return 0;
        }
    }

    // The login runs before the main window exists.
    const QString password = TPasswordDlg::Execute();
    if (password.isEmpty()) {
        return HashInEffect().empty() ? 1 : 0; // without a hash the program cannot work: a failure
    }

    // A Qt main window owns its task-bar button by itself. The title captions the error report
    // only: given to Qt as the display name, it would be appended to every window caption.
    app.SetTitle(QString::fromUtf8(package_texts::AppTitle));
    // The launch that takes the files of others opens a folder that several packages go into once.
    std::optional<TOpenOnceUserInterface> openOnce;
    std::optional<platform::TScopedUserInterface> useOpenOnce;
    if (handover && handover->Role() == TLaunchHandover::TRole::First) {
        openOnce.emplace(platform::UserInterface());
        useOpenOnce.emplace(*openOnce);
    }
    auto hoved = std::make_unique<THoved>(); // runs FormCreate
    hoved->SetPassword(password);            // before the window is first shown and activated
    hoved->Start();                          // with one argument: the launch, done when Start returns
    if (hoved->isVisible()) {
        return app.exec(); // closing the main window, the last one, ends the loop
    }
    // The files handed over, one launch after another with the one login.
    while (const std::optional<QString> file = handover ? handover->Next() : std::nullopt) {
        // A copy of its own (a window wipes its password's characters when it goes); a new
        // login during a launch holds for the next ones too.
        const QString carried(hoved->Password().constData(), hoved->Password().size());
        hoved = std::make_unique<THoved>();
        hoved->SetArguments({*file});
        hoved->SetPassword(carried);
        hoved->SetEditionNoticeAnswered();
        hoved->Start();
    }
    return 0;
}
