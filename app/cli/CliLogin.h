// CliLogin.h -- the password of a package command: where it comes from, and the login's check of it.
#pragma once

#include "package/Login.h"

#include <string>

// The settings file that holds the hash for the window beside this program (see
// platform::LocateSettings): larkot.ini beside it, else the system's.
std::string CliSettingsFileName();

// From the first line of passwordFile when one is given; else from LARKOT_PASSWORD when that is
// set (an empty value is an empty password); else from the terminal without echo, or one line of
// standard input when that is no terminal. False, with error set, when there is none or it is
// not UTF-8 (the window only ever hashes Unicode text).
bool ObtainPassword(const std::string& passwordFile, std::string& password, std::string& error);

// The login's test (see TLogin::Check) against settingsFile. Shows the login's message
// (or the component message) through the platform user interface when it does not accept.
TLoginOutcome CheckPassword(const std::string& password, const std::string& settingsFile);
