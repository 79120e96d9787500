// CliLogin.cpp -- the password sources of the package commands and the login's hash check.
#include "app/cli/CliLogin.h"

#include "app/cli/CliTexts.h"
#include "app/cli/PasswordInput.h"
#include "package/PackageCipher.h"
#include "package/PackageTexts.h"
#include "package/TCryptComponent.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/SettingsFiles.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

// Gets the password for a command and tests it against the hash in the settings file. This
// function finds that file, ObtainPassword fetches and tidies the text, and CheckPassword hashes
// it and compares. ObtainPassword hands its failure text back in error, while CheckPassword shows
// its own message and answers only the outcome.
std::string CliSettingsFileName()
{
    return platform::LocateSettings(platform::ExtractFileDir(platform::ExecutablePath())).PasswordFile;
}

bool ObtainPassword(const std::string& passwordFile, std::string& password, std::string& error)
{
    // The variable is not even looked up when a password file is named. Null means unset and leads
    // on to ReadPassword; a set but empty variable does not.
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
    // Tested after the mark is gone and for every source, the environment included.
    if (!platform::IsValidUtf8(password)) {
        WipePassword(password);
        error = "passordet er ikke gyldig UTF-8";
        return false;
    }
    return true;
}

// The component is created before the settings are read, so when both it and the hash are missing,
// the component is what gets reported.
TLoginOutcome CheckPassword(const std::string& password, const std::string& settingsFile)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        ShowPackageMessage(package_texts::ComponentMissing);
        return TLoginOutcome::ComponentMissing;
    }
    // These three choices must be made before hashing and must match how the stored hash was made,
    // since the two are compared as exact text.
    crypt->SetEncodingMode("base64");
    crypt->SetCharset("windows-1252");
    crypt->SetHashAlgorithm("md5");
    const std::string hash = crypt->HashStringEncoded(password);

    // The empty default makes a missing key and an empty value the same settings fault.
    const std::string stored = platform::TIniFile(settingsFile).ReadString("Password", "hash", "");
    if (stored.empty()) {
        // The design's text, and where the hash was looked for: reinstalling rarely helps.
        ShowPackageMessage(std::string(cli_texts::IniFault) + "\n" +
                           platform::MissingHashPlaces(platform::ExtractFileDir(platform::ExecutablePath())));
        return TLoginOutcome::SettingsFault;
    }
    if (stored == "na" || hash == stored) {
        return TLoginOutcome::Accepted;
    }
    ShowPackageMessage(cli_texts::WrongPassword);
    return TLoginOutcome::WrongPassword;
}
