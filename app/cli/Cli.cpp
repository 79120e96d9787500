// Cli.cpp -- the command table, the overview text and the dispatch on the first argument.
#include "app/cli/Cli.h"

#include "app/cli/HashCommand.h"
#include "app/cli/PackageCommands.h"
#include "app/cli/SettingsCommand.h"
#include "platform/ShownText.h"

#include <cstdio>
#include <string_view>

namespace {

// Maps the first argument to a row of this table and hands the remaining arguments to that row's
// Run, whose return value becomes the exit code. The overview is printed from the same table, so a
// new row appears in both the help and the dispatch. Help and version text that was asked for goes
// to standard output; the overview shown for a missing command goes to standard error with
// ExitUsage.
const TCliCommand Commands[] = {
    {"encrypt", "krypterer filer til en pakke (.zervalarkot)", EncryptCommandUsage, RunEncryptCommand},
    {"decrypt", "dekrypterer en pakke og pakker ut filene", DecryptCommandUsage, RunDecryptCommand},
    {"list", "viser filene i en pakke", ListCommandUsage, RunListCommand},
    {"test", "tester at en pakke er hel", TestCommandUsage, RunTestCommand},
    {"hash", "skriver hash=-verdien for larkot.ini for et passord", HashCommandUsage, RunHashCommand},
    {"settings", "viser hvilke innstillingsfiler som gjelder", SettingsCommandUsage, RunSettingsCommand},
};

void PrintOverview(std::FILE* to)
{
    std::fputs("Bruk: larkot-cli <kommando> [valg]\n"
               "       larkot-cli <kommando> --help\n"
               "\n"
               "Kommandoer:\n",
               to);
    for (const TCliCommand& command : Commands) {
        // Names are padded to ten columns, so "list" gets six spaces after it; a name longer than
        // ten would push its summary out of line.
        std::fprintf(to, "  %-10s %s\n", command.Name, command.Summary);
    }
    std::fputs("\n"
               "Valg:\n"
               "  -h, --help  vis denne hjelpen\n"
               "  --version   vis versjonen\n"
               "\n"
               "Passordet til encrypt, decrypt, list, test og hash leses fra --password-file FIL, fra\n"
               "miljøvariabelen LARKOT_PASSWORD, fra terminalen uten ekko eller fra standard inn, aldri\n"
               "fra et argument. Et byte-order-merke først i linjen regnes ikke med. Før noe blir\n"
               "skrevet sjekkes det mot hashen i larkot.ini: filen i programmets mappe når den finnes,\n"
               "ellers " LARKOT_SYSCONF_DIR "/larkot.ini (se larkot-cli settings).\n"
               "Meldingene skrives på standard feil; på en terminal vises fremdrift for lange jobber.\n"
               "\n"
               "Avslutningskode: 0 ferdig, 1 feilet, 2 feil bruk, 3 feil passord, 130 avbrutt (Ctrl+C),\n"
               "128 + N avbrutt av signal N (143 SIGTERM, 129 SIGHUP, 141 lukket rør).\n",
               to);
}

// The bare word "help" counts only as the first argument. After a command, RunCli looks for -h and
// --help alone, so "list help" names a package called help.
bool IsHelp(std::string_view arg) { return arg == "-h" || arg == "--help" || arg == "help"; }

} // namespace

// An empty command gives the prefix "larkot-cli", "hash" gives "larkot-cli hash"; the same name
// builds the help pointer. The fixed result lets a caller report and return in one statement.
int UsageError(const std::string& command, const std::string& message)
{
    const std::string name = command.empty() ? "larkot-cli" : "larkot-cli " + command;
    // The message may quote an argument, which may be a file name.
    std::fprintf(stderr, "%s: %s\nSe \"%s --help\".\n", name.c_str(), platform::ShownName(message).c_str(),
                 name.c_str());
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
        // Standard output may be buffered, so a failed write, as on a full disk, may only show at
        // the flush.
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    if (name == "--version") {
        std::fputs("larkot-cli " LARKOT_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    for (const TCliCommand& command : Commands) {
        if (name == command.Name) {
            // With only a command name argc is 2, both pointers are equal and the list is empty.
            std::vector<std::string> args(argv + 2, argv + argc);
            // Scanned before the command sees its arguments, so help is shown even beside wrong
            // options and no password is asked for.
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
