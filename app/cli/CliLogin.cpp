// CliLogin.cpp -- the password sources of the package commands and the login's hash check.
#include "app/cli/CliLogin.h"

#include "app/cli/CliTexts.h"
#include "app/cli/PasswordInput.h"
#include "package/PackageMessages.h"
#include "package/PackageTexts.h"
#include "package/Secret.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/SettingsFiles.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

// Supplies a command's password and tests it against the hash in the settings file. A command that
// needs the login calls ObtainPassword first, then CheckPassword with the file named here.
// ObtainPassword hands its error text back for the caller to print, while CheckPassword shows its
// messages itself and returns the outcome.
std::string CliSettingsFileName()
{
    return platform::LocateSettings(platform::ExtractFileDir(platform::ExecutablePath())).PasswordFile;
}

bool ObtainPassword(const std::string& passwordFile, std::string& password, std::string& error)
{
    // A given file keeps the environment from being consulted. Null means unset, so a variable set
    // to nothing still counts and gives an empty password instead of a prompt.
    const char* fromEnvironment = passwordFile.empty() ? std::getenv(cli_texts::PasswordVariable) : nullptr;
    if (fromEnvironment) {
        password = fromEnvironment;
    } else if (!ReadPassword(passwordFile, "Passord: ", password, error)) {
        return false;
    }
    // An editor's byte-order mark is no part of the password.
    if (password.starts_with("\xEF\xBB\xBF")) {
        std::fill_n(password.begin(), 3, '\0');
        password.erase(0, 3);
    }
    // Tested after the mark is gone, and for every source alike; a refused password is wiped
    // before returning.
    if (!platform::IsValidUtf8(password)) {
        WipeSecret(password);
        error = "passordet er ikke gyldig UTF-8";
        return false;
    }
    return true;
}

TLoginOutcome CheckPassword(const std::string& password, const std::string& settingsFile)
{
    std::unique_ptr<TLogin> login = TLogin::Create();
    if (!login) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TLoginOutcome::ComponentMissing;
    }
    const TLoginOutcome outcome = login->Check(password, settingsFile);
    if (outcome == TLoginOutcome::SettingsFault) {
        // The login's text, and where the hash was looked for: reinstalling rarely helps.
        ShowPackageMessage(std::string(package_texts::IniFault) + "\n" +
                           platform::MissingHashPlaces(platform::ExtractFileDir(platform::ExecutablePath())));
    } else if (outcome == TLoginOutcome::WrongPassword) {
        ShowPackageMessage(package_texts::WrongPassword);
    }
    // Outcomes other than the two above, acceptance among them, go back without a message from
    // here.
    return outcome;
}
