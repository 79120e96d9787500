// HashCommand.cpp -- hashes a password exactly as the login does and prints the result.
#include "app/cli/HashCommand.h"

#include "app/cli/Cli.h"
#include "app/cli/CliLogin.h"
#include "app/cli/CliOptions.h"
#include "app/cli/CliTexts.h"
#include "app/cli/PasswordInput.h"
#include "app/cli/TConsoleUserInterface.h"
#include "package/Login.h"
#include "package/PackageTexts.h"
#include "package/Secret.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/PathParts.h"
#include "platform/PathSafety.h"
#include "platform/Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

const char HashCommandUsage[] =
    "Bruk: larkot-cli hash [--password-file FIL] [--write INI [--force]]\n"
    "\n"
    "Skriver verdien til hash= i seksjonen [Password] i larkot.ini for et passord.\n"
    "Med --write INI settes verdien rett inn i INI (som lages om den mangler, men mappen\n"
    "m\xC3\xA5 finnes); alle andre linjer i filen blir st\xC3\xA5"
    "ende, og filen som ble skrevet nevnes. En lenke f\xC3\xB8lges bare n\xC3\xA5r bare du og root kan\n"
    "endre den og mappene p\xC3\xA5 veien til filen den peker p\xC3\xA5.\n"
    "En skrivebeskyttet INI skrives bare med --force. Eksempel for hele maskinen:\n"
    "  sudo larkot-cli hash --write " LARKOT_SYSCONF_DIR "/larkot.ini\n"
    "Passordet leses som for de andre kommandoene: fra f\xC3\xB8rste linje i FIL med --password-file,\n"
    "ellers fra milj\xC3\xB8variabelen LARKOT_PASSWORD, ellers fra terminalen uten ekko (to ganger,\n"
    "som en kontroll), ellers som \xC3\xA9n linje fra standard inn. Et tomt passord avvises, og et\n"
    "byte-order-merke (BOM) f\xC3\xB8rst i linjen regnes ikke med. Passordet kan ikke gis som argument.\n"
    "\n"
    "Se larkot-cli settings for hvilke filer som gjelder.\n"
    "\n"
    "Eksempel: printf '[Password]\\nhash=%s\\n' \"$(larkot-cli hash)\" > larkot.ini\n";

namespace {

const std::string PasswordFileOption = "--password-file";
const std::string WriteOption = "--write";
const std::string ForceOption = "--force";

// A file that nobody may write (no write permission bit), which root could still rewrite.
bool ReadOnlyFile(const std::string& file)
{
    const std::optional<platform::TFileStatus> status = platform::FileStatus(file);
    return status && (status->Permissions & 0222) == 0;
}

// A link at the settings file's name that another user could steer somewhere else.
std::string LinkRefusedText(const std::string& file)
{
    return "larkot-cli hash: " + TConsoleUserInterface::PrintableName(file) +
           " er en lenke som andre enn du og root kan endre eller lede et annet sted; ingenting ble skrevet";
}

// On a terminal the password is typed twice, as a new password is everywhere; a typing error
// would otherwise lock every user out.
bool ObtainNewPassword(const std::string& passwordFile, std::string& password, std::string& error)
{
    const bool typed = passwordFile.empty() && !std::getenv(cli_texts::PasswordVariable) && isatty(STDIN_FILENO);
    if (!ObtainPassword(passwordFile, password, error)) {
        return false;
    }
    if (!typed) {
        return true;
    }
    std::string again;
    if (!ReadPassword("", "Gjenta passordet: ", again, error)) {
        WipeSecret(password);
        return false;
    }
    const bool same = again == password;
    WipeSecret(again);
    if (!same) {
        WipeSecret(password);
        error = "passordene er ikke like; ingenting ble skrevet";
        return false;
    }
    return true;
}

struct THashArgs
{
    std::string PasswordFile;
    std::string IniFile; // --write
    bool Force = false;
};

// Answers ExitOk, or the usage error's exit code after its message.
int ParseHashArgs(const std::vector<std::string>& args, THashArgs& parsed)
{
    std::vector<std::string> words;
    const std::vector<TCliOption> options = {
        {PasswordFileOption, &parsed.PasswordFile, nullptr},
        {WriteOption, &parsed.IniFile, nullptr},
        {ForceOption, nullptr, &parsed.Force},
    };
    if (const int usage = ParseOptions("hash", args, options, " trenger et filnavn", words)) {
        return usage;
    }
    if (!words.empty()) {
        // Not echoed back: it may well be the password.
        return UsageError("hash", "passordet kan ikke gis som argument (det ville synes for alle "
                                  "brukere av maskinen); bruk terminalen, --password-file eller standard inn");
    }
    if (parsed.Force && parsed.IniFile.empty()) {
        return UsageError("hash", ForceOption + " gjelder bare med " + WriteOption);
    }
    return ExitOk;
}

// The settings file is checked before the password is asked for: nobody types it twice for
// nothing. ExitOk, or ExitFailure after the reason.
int SettingsFileRefused(const THashArgs& parsed)
{
    if (parsed.IniFile.empty()) {
        return ExitOk;
    }
    const std::string folder = platform::ExtractFileDir(parsed.IniFile);
    if (!folder.empty() && !platform::DirectoryExists(folder)) {
        std::fprintf(stderr, "larkot-cli hash: mappen %s finnes ikke; ingenting ble skrevet\n",
                     TConsoleUserInterface::PrintableName(folder).c_str());
        return ExitFailure;
    }
    if (platform::SettingsWriteTarget(parsed.IniFile).Refused) {
        std::fprintf(stderr, "%s\n", LinkRefusedText(parsed.IniFile).c_str());
        return ExitFailure;
    }
    if (!parsed.Force && ReadOnlyFile(parsed.IniFile)) {
        std::fprintf(stderr, "larkot-cli hash: %s er skrivebeskyttet; bruk --force for \xC3\xA5 skrive likevel\n",
                     TConsoleUserInterface::PrintableName(parsed.IniFile).c_str());
        return ExitFailure;
    }
    return ExitOk;
}

// The new password's hash, exactly the hash of the login's check; empty after the reason when
// the password cannot be read or is one no settings file may get.
std::string NewPasswordHash(TLogin& login, const std::string& passwordFile)
{
    std::string password;
    std::string error;
    // The same sources as every other command; the login gets its text from the desktop as
    // Unicode, so bytes that are not UTF-8 (refused there) would hash to what no login can match.
    if (!ObtainNewPassword(passwordFile, password, error)) {
        std::fprintf(stderr, "larkot-cli hash: %s\n", error.c_str());
        return {};
    }
    // What a configuration tool sends when its variable is unset: every user would log in with nothing.
    if (password.empty()) {
        std::fputs("larkot-cli hash: passordet er tomt; et tomt passord ville la alle logge p\xC3\xA5 uten passord\n",
                   stderr);
        return {};
    }
    // Every character outside windows-1252 becomes "?" before the hashing: such a password would
    // open the packages of any other password of that shape. No settings file gets one.
    std::string outside = platform::CharactersOutsideWindows1252(password);
    if (!outside.empty()) {
        WipeSecret(password);
        std::fprintf(stderr, "larkot-cli hash: %s%s\n", package_texts::UnusablePasswordCharacters,
                     TConsoleUserInterface::PrintableName(outside).c_str());
        WipeSecret(outside);
        return {};
    }
    const std::string hash = login.Hash(password);
    WipeSecret(password);
    if (hash.empty()) {
        std::fprintf(stderr, "larkot-cli hash: %s\n", login.LastErrorText().c_str());
    }
    return hash;
}

// The hash under [Password] in the settings file, and a word on standard output of where.
int WriteHash(const std::string& iniFile, const std::string& hash)
{
    // A new file is readable by all: the program of every user reads the hash from it.
    platform::TIniFile ini(iniFile, 0644);
    if (!ini.WriteString("Password", "hash", hash)) {
        const int error = errno;
        if (ini.LinkRefused()) {
            std::fprintf(stderr, "%s\n", LinkRefusedText(iniFile).c_str());
            return ExitFailure;
        }
        std::fprintf(stderr, "larkot-cli hash: kan ikke skrive %s: %s\n",
                     TConsoleUserInterface::PrintableName(iniFile).c_str(), platform::ErrnoText(error).c_str());
        return ExitFailure;
    }
    // The file really written: through a link that may be followed, the file it names.
    std::printf("Skrev hash= under [Password] i %s\n",
                TConsoleUserInterface::PrintableName(platform::ExpandFileName(ini.WrittenFile())).c_str());
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

int PrintHash(const std::string& hash)
{
    std::printf("%s\n", hash.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("larkot-cli hash: kan ikke skrive til standard ut\n", stderr);
        return ExitFailure;
    }
    return ExitOk;
}

} // namespace

int RunHashCommand(const std::vector<std::string>& args)
{
    THashArgs parsed;
    if (const int usage = ParseHashArgs(args, parsed)) {
        return usage;
    }
    if (const int refused = SettingsFileRefused(parsed)) {
        return refused;
    }
    std::string reason;
    const std::unique_ptr<TLogin> login = TLogin::Create(&reason);
    if (!login) {
        std::fprintf(stderr, "larkot-cli hash: krypteringskomponenten kan ikke brukes: %s\n", reason.c_str());
        return ExitFailure;
    }
    const std::string hash = NewPasswordHash(*login, parsed.PasswordFile);
    if (hash.empty()) {
        return ExitFailure;
    }
    return parsed.IniFile.empty() ? PrintHash(hash) : WriteHash(parsed.IniFile, hash);
}
