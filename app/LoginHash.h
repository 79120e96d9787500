// LoginHash.h -- the hash the window's login was accepted with, kept for the program's run.
#pragma once

#include <optional>
#include <string>

// Notes the hash a login was accepted with (the login dialog calls it).
void RecordLoginHash(const std::string& hash);
// Forgets it again, as before any login (tests, which run many windows in one process).
void ForgetLoginHash();
// The hash noted last, if any login was accepted.
const std::optional<std::string>& RecordedLoginHash();
