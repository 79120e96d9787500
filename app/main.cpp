// main.cpp -- larkot: wires the Qt user interface to the program start.
#include "app/RunLarkot.h"
#include "app/TLarkotApplication.h"
#include "app/TQtUserInterface.h"
#include "app/shell/DesktopAssociation.h"
#include "package/TTempArchive.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Answered before Qt starts, so that it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("larkot " LARKOT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    platform::DisableCoreDumps();
    SweepStaleTempArchives(); // before the login: what a killed run left goes now
    shell::RefreshProgramLink(shell::TAssociationPaths::FromEnvironment(), shell::AssociationProgramPath());
    TLarkotApplication qtApp(argc, argv);
    TQtUserInterface ui;                    // the platform's interface, implemented with Qt
    platform::TScopedUserInterface use(ui); // zip/ and package/ reach the desktop only through it
    return RunLarkot(qtApp);                // login, main window, event loop
}
