// PackageCommands.h -- "larkot-cli encrypt", "decrypt", "list" and "test": the package operations for scripts and
// terminals.
#pragma once

#include <string>
#include <vector>

extern const char EncryptCommandUsage[];
extern const char DecryptCommandUsage[];
extern const char ListCommandUsage[];
extern const char TestCommandUsage[];

// Each checks its files and folder, reads the password and checks it as the login does, then
// runs the operation with its messages on standard error. Exit codes as in Cli.h.
int RunEncryptCommand(const std::vector<std::string>& args);
int RunDecryptCommand(const std::vector<std::string>& args);
int RunListCommand(const std::vector<std::string>& args);
int RunTestCommand(const std::vector<std::string>& args);
