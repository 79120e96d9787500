// RunLarkot.cpp -- the program start.
#include "app/RunLarkot.h"

#include "app/AppSettings.h"
#include "app/THoved.h"
#include "app/TLarkotApplication.h"
#include "app/TPasswordDlg.h"
#include "package/PackageTexts.h"

#include <memory>

int RunLarkot(TLarkotApplication& app)
{
    // The date conventions (dd.mm.yyyy, "." between the parts) need no setting here: the notice
    // date and every time stamp (platform::TimeStamp) are built with fixed patterns that no
    // regional setting of the user can change, so there is also no reload to turn off.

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
