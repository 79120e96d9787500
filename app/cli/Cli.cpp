// Cli.cpp -- the command table, the overview text and the dispatch on the first argument.
#include "app/cli/Cli.h"

#include "app/cli/HashCommand.h"

#include <cstdio>
#include <string_view>

namespace {

const TCliCommand Commands[] = {
    {"hash", "skriver hash=-verdien for larkot.ini for et passord", HashCommandUsage, RunHashCommand},
};

void PrintOverview(std::FILE* to)
{
    std::fputs("Bruk: larkot-cli <kommando> [valg]\n"
               "       larkot-cli <kommando> --help\n"
               "\n"
               "Kommandoer:\n",
               to);
    for (const TCliCommand& command : Commands) {
        std::fprintf(to, "  %-10s %s\n", command.Name, command.Summary);
    }
    std::fputs("\n"
               "Valg:\n"
               "  -h, --help  vis denne hjelpen\n"
               "\n"
               "Avslutningskode: 0 ferdig, 1 feilet, 2 feil bruk.\n",
               to);
}

bool IsHelp(std::string_view arg) { return arg == "-h" || arg == "--help" || arg == "help"; }

} // namespace

int UsageError(const std::string& command, const std::string& message)
{
    const std::string name = command.empty() ? "larkot-cli" : "larkot-cli " + command;
    std::fprintf(stderr, "%s: %s\nSe \"%s --help\".\n", name.c_str(), message.c_str(), name.c_str());
    return ExitUsage;
}

int RunCli(int argc, char** argv)
{
    if (argc < 2) {
        PrintOverview(stderr);
        return ExitUsage;
    }
    const std::string name = argv[1];
    if (IsHelp(name)) {
        PrintOverview(stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    for (const TCliCommand& command : Commands) {
        if (name == command.Name) {
            std::vector<std::string> args(argv + 2, argv + argc);
            for (const std::string& arg : args) {
                if (arg == "-h" || arg == "--help") {
                    std::fputs(command.Usage, stdout);
                    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
                }
            }
            return command.Run(args);
        }
    }
    return UsageError("", "ukjent kommando \"" + name + "\"");
}
