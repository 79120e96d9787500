// main.cpp -- larkot: wires the Qt user interface to the program start.
#include "app/RunLarkot.h"
#include "app/TLarkotApplication.h"
#include "app/TQtUserInterface.h"

int main(int argc, char* argv[])
{
    TLarkotApplication qtApp(argc, argv);
    TQtUserInterface ui;                    // the platform's interface, implemented with Qt
    platform::TScopedUserInterface use(ui); // zip/ and package/ reach the desktop only through it
    return RunLarkot(qtApp);                // login, main window, event loop
}
