// SettingsCommand.h -- "larkot-cli settings": which settings files are in effect and where the hash comes from.
#pragma once

#include <string>
#include <vector>

extern const char SettingsCommandUsage[];

// Prints the files the program looks at, whether each is there, which one gives the hash and
// which one keeps the user's values. Exit 1 when no hash is in effect, as a login would then fail.
int RunSettingsCommand(const std::vector<std::string>& args);
