// RunLarkot.h -- the program start: login, main window, event loop.
#pragma once

class TLarkotApplication;

// Runs the login and, when it yields a password, the main window until it closes. Answers the
// program's exit code (0 also when the login ends the program).
int RunLarkot(TLarkotApplication& app);
