// RunLarkot.cpp -- the program start.
#include "app/RunLarkot.h"

#include "app/AppSettings.h"
#include "app/THoved.h"
#include "app/TLarkotApplication.h"
#include "app/TPasswordDlg.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "platform/Files.h"

#include <QCoreApplication>

#include <memory>

int RunLarkot(TLarkotApplication& app)
{
    // The date conventions (dd.mm.yyyy, "." between the parts) need no setting here: the notice
    // date and every time stamp (platform::TimeStamp) are built with fixed patterns that no
    // regional setting of the user can change, so there is also no reload to turn off.

    // A launch that cannot run says so before the password is asked (a folder from a file
    // manager's action or script, or typed after the program's name).
    if (const QStringList arguments = QCoreApplication::arguments().mid(1); arguments.size() == 1) {
        if (const char* refusal = LaunchRefusal(platform::ExpandFileName(arguments.constFirst().toStdString()))) {
            ShowPackageMessage(refusal);
            return 1;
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
    auto hoved = std::make_unique<THoved>(); // runs FormCreate
    hoved->SetPassword(password);            // before the window is first shown and activated
    hoved->Start();                          // with one argument: the launch, done when Start returns
    if (!hoved->isVisible()) {
        return 0;
    }
    return app.exec(); // closing the main window, the last one, ends the loop
}
