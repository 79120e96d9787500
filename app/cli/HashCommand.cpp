// HashCommand.cpp -- hashes a password exactly as the login does and prints the result.
#include "app/cli/HashCommand.h"

#include "app/cli/Cli.h"
#include "app/cli/PasswordInput.h"
#include "app/cli/TConsoleUserInterface.h"
#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

#include <cerrno>

#include <cstdio>

const char HashCommandUsage[] = "Bruk: larkot-cli hash [--password-file FIL] [--write INI]\n"
                                "\n"
                                "Skriver verdien til hash= i seksjonen [Password] i larkot.ini for et passord.\n"
                                "Med --write INI settes verdien rett inn i INI (som lages om den mangler); alle\n"
                                "andre linjer i filen blir stående. Eksempel for hele maskinen:\n"
                                "  sudo larkot-cli hash --write " LARKOT_SYSCONF_DIR "/larkot.ini\n"
                                "Passordet leses fra terminalen uten ekko, fra første linje i FIL med\n"
                                "--password-file, eller som én linje fra standard inn når den ikke er en terminal.\n"
                                "Passordet kan ikke gis som argument.\n"
                                "\n"
                                "Eksempel: printf '[Password]\\nhash=%s\\n' \"$(larkot-cli hash)\" > larkot.ini\n";

namespace {

const std::string PasswordFileOption = "--password-file";
const std::string WriteOption = "--write";

// "--name VALUE" or "--name=VALUE" at args[i]; false when args[i] is another argument. An empty or
// missing value is a usage error (error set).
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& option, std::string& value,
               bool& missing)
{
    const std::string& arg = args[i];
    missing = false;
    if (arg == option) {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            missing = true;
            return true;
        }
        value = args[++i];
        return true;
    }
    if (arg.rfind(option + "=", 0) == 0) {
        value = arg.substr(option.size() + 1);
        missing = value.empty();
        return true;
    }
    return false;
}

} // namespace

int RunHashCommand(const std::vector<std::string>& args)
{
    std::string passwordFile;
    std::string iniFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool missing = false;
        if (TakeValue(args, i, PasswordFileOption, passwordFile, missing) ||
            TakeValue(args, i, WriteOption, iniFile, missing)) {
            if (missing) {
                return UsageError("hash", (arg.rfind(WriteOption, 0) == 0 ? WriteOption : PasswordFileOption) +
                                              " trenger et filnavn");
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return UsageError("hash", "ukjent valg \"" + arg + "\"");
        } else {
            // Not echoed back: it may well be the password.
            return UsageError("hash", "passordet kan ikke gis som argument (det ville synes for alle "
                                      "brukere av maskinen); bruk terminalen, --password-file eller standard inn");
        }
    }

    std::string reason;
    const auto crypt = TCryptComponent::Create(&reason);
    if (!crypt) {
        std::fprintf(stderr, "larkot-cli hash: krypteringskomponenten kan ikke brukes: %s\n", reason.c_str());
        return ExitFailure;
    }

    std::string password;
    std::string error;
    if (!ReadPassword(passwordFile, "Passord: ", password, error)) {
        std::fprintf(stderr, "larkot-cli hash: %s\n", error.c_str());
        return ExitFailure;
    }
    // The login gets its text from the desktop as Unicode; bytes that are not UTF-8 would hash
    // to something no login can match.
    if (!platform::IsValidUtf8(password)) {
        WipePassword(password);
        std::fputs("larkot-cli hash: passordet er ikke gyldig UTF-8\n", stderr);
        return ExitFailure;
    }
    // Every character outside windows-1252 becomes "?" before the hashing: such a password would
    // open the packages of any other password of that shape. No settings file gets one.
    std::string outside = platform::CharactersOutsideWindows1252(password);
    if (!outside.empty()) {
        WipePassword(password);
        std::fprintf(stderr, "larkot-cli hash: %s%s\n", package_texts::UnusablePasswordCharacters,
                     TConsoleUserInterface::PrintableName(outside).c_str());
        WipePassword(outside);
        return ExitFailure;
    }

    // Exactly the settings of the login's check.
    crypt->SetEncodingMode("base64");
    crypt->SetCharset("windows-1252");
    crypt->SetHashAlgorithm("md5");
    const std::string hash = crypt->HashStringEncoded(password);
    WipePassword(password);
    if (hash.empty()) {
        std::fprintf(stderr, "larkot-cli hash: %s\n", crypt->LastErrorText().c_str());
        return ExitFailure;
    }
    if (!iniFile.empty()) {
        // A new file is readable by all: the program of every user reads the hash from it.
        const std::string folder = platform::ExtractFileDir(iniFile);
        if ((!folder.empty() && !platform::ForceDirectories(folder, 0755)) ||
            !platform::TIniFile(iniFile, 0644).WriteString("Password", "hash", hash)) {
            const int error = errno;
            std::fprintf(stderr, "larkot-cli hash: kan ikke skrive %s: %s\n",
                         TConsoleUserInterface::PrintableName(iniFile).c_str(), platform::ErrnoText(error).c_str());
            return ExitFailure;
        }
        return ExitOk;
    }
    std::printf("%s\n", hash.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("larkot-cli hash: kan ikke skrive til standard ut\n", stderr);
        return ExitFailure;
    }
    return ExitOk;
}
