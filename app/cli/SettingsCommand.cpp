// SettingsCommand.cpp -- the settings files in effect, for an administrator checking a roll-out.
#include "app/cli/SettingsCommand.h"

#include "app/cli/Cli.h"
#include "app/cli/TConsoleUserInterface.h"
#include "package/Login.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/IniFile.h"
#include "platform/PathParts.h"
#include "platform/SettingsFiles.h"

#include <cstdio>
#include <optional>
#include <string>

const char SettingsCommandUsage[] =
    "Bruk: larkot-cli settings\n"
    "\n"
    "Viser hvilke larkot.ini programmet ser etter, om de finnes, hvilken av dem hashen\n"
    "(hash= under [Password]) leses fra, og hvor plasseringen og de sist brukte mappene lagres.\n"
    "Programmene i samme mappe (larkot og larkot-cli) bruker de samme filene.\n"
    "Avslutningskode: 0 n\xC3\xA5r en hash gjelder, 1 n\xC3\xA5r ingen gjør det eller den ikke kan passe med noe\n"
    "passord (p\xC3\xA5logging ville feile).\n";

namespace {

// The first check that applies decides the text, so the read and write questions are only asked
// about a regular file that exists. An empty path means there was no home folder to build it from.
std::string State(const std::string& file)
{
    if (file.empty()) {
        return "(ingen hjemmemappe)";
    }
    const std::optional<platform::TFileStatus> status = platform::FileStatus(file);
    if (!status) {
        return "(finnes ikke)";
    }
    if (status->Kind != platform::TFileKind::Regular) {
        return "(finnes, men er ikke en vanlig fil)";
    }
    if (!platform::MayRead(file)) {
        return "(finnes, men kan ikke leses av deg)";
    }
    // Both conditions must hold: with mode 0444 the mask 0222 gives 0, so the file is shown as not
    // writable even if MayWrite says yes.
    return platform::MayWrite(file) && (status->Permissions & 0222) != 0 ? "(finnes, kan skrives av deg)"
                                                                         : "(finnes, kan ikke skrives av deg)";
}

std::string Shown(const std::string& file) { return TConsoleUserInterface::PrintableName(file); }

// The 32 hexadecimal digits of an MD5, as md5sum prints it.
bool IsHexadecimalMd5(const std::string& value)
{
    return value.size() == 32 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

} // namespace

int RunSettingsCommand(const std::vector<std::string>& args)
{
    if (!args.empty()) {
        return UsageError("settings", "tar ingen argumenter");
    }
    const std::string programFolder = platform::ExtractFileDir(platform::ExecutablePath());
    const std::string beside = platform::IncludeTrailingPathDelimiter(programFolder) + platform::SettingsFileName;
    const platform::TSettingsFiles files = platform::LocateSettings(programFolder);
    const std::string system = platform::SystemSettingsFile();
    const std::string user = platform::UserSettingsFile();

    std::printf("Innstillingsfiler for programmene i %s:\n", Shown(programFolder).c_str());
    std::printf("  ved siden av programmet: %s %s\n", Shown(beside).c_str(), State(beside).c_str());
    std::printf("  systemets:               %s %s\n", Shown(system).c_str(), State(system).c_str());
    std::printf("  brukerens:               %s %s\n", Shown(user).c_str(), State(user).c_str());

    const std::string hash = platform::TIniFile(files.PasswordFile).ReadString("Password", "hash", "");
    int code = ExitOk;
    if (hash.empty()) {
        std::printf("%s P\xC3\xA5logging feiler til en hash er satt (larkot-cli hash --write).\n",
                    Shown(platform::MissingHashPlaces(programFolder)).c_str());
        code = ExitFailure;
    } else if (hash == "na") {
        std::printf("Hashen leses fra %s: hash=na, alle passord godtas.\n", Shown(files.PasswordFile).c_str());
    } else if (!LoginHashCanMatch(hash)) {
        // What hash writes is all a login can match; 300 machines would call 300 times otherwise.
        std::printf("Hashen leses fra %s: hash=%s kan ikke passe med noe passord, s\xC3\xA5 all p\xC3\xA5logging "
                    "feiler.\n",
                    Shown(files.PasswordFile).c_str(), Shown(hash).c_str());
        if (IsHexadecimalMd5(hash)) {
            std::puts("Den ser ut som en heksadesimal MD5 (slik md5sum skriver den), men hashen skal v\xC3\xA6re "
                      "base64.");
        }
        std::printf("Hashen skal v\xC3\xA6re de 24 tegnene larkot-cli hash skriver (eller na, som godtar alle "
                    "passord); lag en riktig med: larkot-cli hash --write %s\n",
                    Shown(files.PasswordFile).c_str());
        code = ExitFailure;
    } else {
        std::printf("Hashen leses fra %s: satt.\n", Shown(files.PasswordFile).c_str());
    }
    std::printf("Plassering og sist brukte mapper lagres i %s.\n", Shown(files.UserFile).c_str());
    return std::fflush(stdout) == 0 ? code : ExitFailure;
}
