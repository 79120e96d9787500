// HashCommand.h -- "larkot-cli hash": the hash= value of larkot.ini for a password.
#pragma once

#include <string>
#include <vector>

extern const char HashCommandUsage[];

// Reads the password (see ReadPassword) and prints its login hash on standard output.
int RunHashCommand(const std::vector<std::string>& args);
