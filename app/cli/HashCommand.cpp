// HashCommand.cpp -- hashes a password exactly as the login does and prints the result.
#include "app/cli/HashCommand.h"

#include "app/cli/Cli.h"
#include "app/cli/PasswordInput.h"
#include "app/cli/TConsoleUserInterface.h"
#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"
#include "platform/Text.h"

#include <cstdio>

const char HashCommandUsage[] = "Bruk: larkot-cli hash [--password-file FIL]\n"
                                "\n"
                                "Skriver verdien til hash= i seksjonen [Password] i larkot.ini for et passord.\n"
                                "Passordet leses fra terminalen uten ekko, fra første linje i FIL med\n"
                                "--password-file, eller som én linje fra standard inn når den ikke er en terminal.\n"
                                "Passordet kan ikke gis som argument.\n"
                                "\n"
                                "Eksempel: printf '[Password]\\nhash=%s\\n' \"$(larkot-cli hash)\" > larkot.ini\n";

namespace {

const std::string PasswordFileOption = "--password-file";

} // namespace

int RunHashCommand(const std::vector<std::string>& args)
{
    std::string passwordFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == PasswordFileOption) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return UsageError("hash", PasswordFileOption + " trenger et filnavn");
            }
            passwordFile = args[++i];
        } else if (arg.rfind(PasswordFileOption + "=", 0) == 0) {
            passwordFile = arg.substr(PasswordFileOption.size() + 1);
            if (passwordFile.empty()) {
                return UsageError("hash", PasswordFileOption + " trenger et filnavn");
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
    std::printf("%s\n", hash.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("larkot-cli hash: kan ikke skrive til standard ut\n", stderr);
        return ExitFailure;
    }
    return ExitOk;
}
