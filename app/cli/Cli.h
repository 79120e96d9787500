// Cli.h -- larkot-cli's command dispatcher and the exit codes its commands share.
#pragma once

#include <string>
#include <vector>

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;       // the command could not do its work
constexpr int ExitUsage = 2;         // the command line was wrong
constexpr int ExitWrongPassword = 3; // the password is not this school year's
constexpr int ExitInterrupted = 130; // stopped by Ctrl+C (SIGINT) or SIGTERM

// One subcommand: its name, a line for the overview and its own help text.
struct TCliCommand
{
    const char* Name;
    const char* Summary;
    const char* Usage;
    int (*Run)(const std::vector<std::string>& args); // the arguments after the command name
};

// Picks the command named by argv[1] and runs it; answers the process's exit code.
int RunCli(int argc, char** argv);

// Reports a usage error on standard error, with a pointer to the help; answers ExitUsage.
int UsageError(const std::string& command, const std::string& message);
