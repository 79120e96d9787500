// PackageCommands.cpp -- the package commands: their options, their checks in the command line's words, the login, the
// runs.
#include "app/cli/PackageCommands.h"

#include "app/cli/Cli.h"
#include "app/cli/CliLogin.h"
#include "app/cli/CliOptions.h"
#include "app/cli/PasswordInput.h"
#include "app/cli/TConsoleUserInterface.h"
#include "package/PackageContents.h"
#include "package/PackageMessages.h"
#include "package/PackageOperations.h"
#include "package/PackageTexts.h"
#include "package/Requests.h"
#include "package/Secret.h"
#include "platform/DirectoryHandle.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

#define LARKOT_PASSWORD_HELP                                                                                           \
    "Passordet er skoleårets passord. Det leses fra første linje i FIL med --password-file,\n"                       \
    "ellers fra miljøvariabelen LARKOT_PASSWORD, ellers fra terminalen uten ekko, ellers som én\n"                   \
    "linje fra standard inn. Det kan ikke gis som argument. Det sjekkes mot hash= i [Password] i\n"                    \
    "larkot.ini, som ved innlogging, før noe blir skrevet (se larkot-cli --help).\n"

#define LARKOT_EXIT_HELP                                                                                               \
    "\n"                                                                                                               \
    "Avslutningskode: 0 ferdig, 1 feilet, 2 feil bruk, 3 feil passord, 130 avbrutt (Ctrl+C),\n"                        \
    "128 + N avbrutt av signal N (143 SIGTERM, 129 SIGHUP, 141 lukket rør).\n"

const char EncryptCommandUsage[] =
    "Bruk: larkot-cli encrypt FIL... [-d MAPPE | -o PAKKE] [--password-file FIL] [--overwrite]\n"
    "\n"
    "Krypterer FIL (eller flere filer) til en pakke (.zervalarkot). Pakken får navnet hovedvinduet\n"
    "gir den, navnet på (første) FIL med tidsstempel og .zervalarkot, i MAPPE (standard: mappen FIL\n"
    "ligger i), eller navnet PAKKE med -o. Pakkens navn skrives på standard ut. Filene lagres uten\n"
    "mappe; også en skjult fil (navn som begynner med punktum) pakkes når den er nevnt.\n"
    "\n"
    "  -d MAPPE             mappen pakken skal lagres i\n"
    "  -o PAKKE             pakkens fulle navn\n"
    "  --password-file FIL  les passordet fra første linje i FIL\n"
    "  --overwrite          erstatt en pakke som finnes fra før (ellers avbrytes det)\n"
    "\n" LARKOT_PASSWORD_HELP LARKOT_EXIT_HELP;

const char DecryptCommandUsage[] =
    "Bruk: larkot-cli decrypt PAKKE [-d MAPPE] [--password-file FIL] [--overwrite]\n"
    "\n"
    "Dekrypterer PAKKE og pakker ut filene i MAPPE (standard: gjeldende mappe). En fil som finnes\n"
    "fra før blir ikke rørt: den nye får tidsstempel i navnet (rapport_2024.01.31_14.05.09.docx),\n"
    "og et nummer etter det når også det navnet er tatt (rapport_2024.01.31_14.05.09_2.docx).\n"
    "\n"
    "  -d MAPPE             mappen filene skal pakkes ut i\n"
    "  --password-file FIL  les passordet fra første linje i FIL\n"
    "  --overwrite          godtas av hensyn til eldre skript; utpakkingen erstatter aldri en fil\n"
    "\n" LARKOT_PASSWORD_HELP LARKOT_EXIT_HELP;

const char ListCommandUsage[] =
    "Bruk: larkot-cli list PAKKE [--password-file FIL]\n"
    "\n"
    "Viser filene i PAKKE uten å pakke dem ut: størrelse, pakket størrelse, metode, dato og\n"
    "klokkeslett (lokal tid), CRC-32 og navn, én linje per fil etter en overskrift. Bare\n"
    "innholdslisten leses; en fil Zerva Larkot ikke kan lese er merket med hvorfor, og\n"
    "kommentarer vises. Bruk test for å sjekke innholdet.\n"
    "\n"
    "  --password-file FIL  les passordet fra første linje i FIL\n"
    "\n" LARKOT_PASSWORD_HELP LARKOT_EXIT_HELP;

const char TestCommandUsage[] =
    "Bruk: larkot-cli test PAKKE [--password-file FIL]\n"
    "\n"
    "Tester PAKKE uten å pakke den ut: dekrypterer den, pakker ut hver fil i minnet og sjekker\n"
    "CRC-en. Hver fil som ikke kan leses, nevnes med hvorfor. Avslutningskode 0 når alt er i\n"
    "orden, 1 når pakken er skadet eller ikke kan leses.\n"
    "\n"
    "  --password-file FIL  les passordet fra første linje i FIL\n"
    "\n" LARKOT_PASSWORD_HELP LARKOT_EXIT_HELP;

namespace {

struct TPackageArgs
{
    std::vector<std::string> Positional;
    std::string Folder; // -d
    std::string Output; // -o
    std::string PasswordFile;
    bool Overwrite = false;
};

enum TAllowed : unsigned {
    AllowFolder = 1,
    AllowOutput = 2,
    AllowOverwrite = 4,
    AllowManyFiles = 8,
};

// Answers ExitOk, or the usage error's exit code after its message.
int ParseArgs(const std::string& command, const std::vector<std::string>& args, unsigned allowed, TPackageArgs& parsed)
{
    std::vector<TCliOption> options = {{"--password-file", &parsed.PasswordFile}};
    if (allowed & AllowFolder) {
        options.push_back({"-d", &parsed.Folder});
    }
    if (allowed & AllowOutput) {
        options.push_back({"-o", &parsed.Output});
    }
    if (allowed & AllowOverwrite) {
        options.push_back({"--overwrite", nullptr, &parsed.Overwrite});
    }
    if (const int usage = ParseOptions(command, args, options, " trenger en verdi", parsed.Positional)) {
        return usage;
    }
    if (parsed.Positional.empty() || (parsed.Positional.size() > 1 && !(allowed & AllowManyFiles))) {
        // Not echoed back: a stray word may well be the password.
        return UsageError(command, parsed.Positional.empty()
                                       ? "mangler filnavn"
                                       : "bare ett filnavn, og passordet kan ikke gis som argument");
    }
    if (!parsed.Folder.empty() && !parsed.Output.empty()) {
        return UsageError(command, "-d og -o kan ikke brukes sammen");
    }
    return ExitOk;
}

// The console stands in for the desktop for the whole command, so every message of the
// operations and of the checks below goes to standard error.
class TCommand
{
public:
    TCommand(std::string name, bool answerYes)
        : FName(std::move(name)), FUi(answerYes, isatty(STDERR_FILENO) == 1), FUse(FUi)
    {
    }
    ~TCommand() { WipeSecret(FPassword); }
    TCommand(const TCommand&) = delete;
    TCommand& operator=(const TCommand&) = delete;

    // Shows one of the window's messages; answers ExitFailure.
    int Fail(const std::string& message)
    {
        ShowPackageMessage(message);
        return ExitFailure;
    }

    // Reads and checks the password; ExitOk when it is accepted.
    int Login(const std::string& passwordFile)
    {
        std::string error;
        if (!ObtainPassword(passwordFile, FPassword, error)) {
            std::fprintf(stderr, "larkot-cli %s: %s\n", FName.c_str(),
                         TConsoleUserInterface::TerminalText(error).c_str());
            return ExitFailure;
        }
        std::string outside = platform::CharactersOutsideWindows1252(FPassword);
        if (!outside.empty()) {
            std::fprintf(stderr, "larkot-cli %s: %s\n", FName.c_str(),
                         OutsideWindows1252Warning(TConsoleUserInterface::PrintableName(outside)).c_str());
            WipeSecret(outside);
        }
        switch (CheckPassword(FPassword, CliSettingsFileName())) {
        case TLoginOutcome::Accepted:
            return ExitOk;
        case TLoginOutcome::WrongPassword:
            return ExitWrongPassword;
        default:
            return ExitFailure;
        }
    }

    const std::string& Password() const { return FPassword; }
    const std::string& Name() const { return FName; }

    // Runs the operation with the progress bar and the stop request; an exception that leaves
    // it is shown with its own text, as the window's general error report does.
    int Run(const std::string& label, uint64_t expectedBytes, const std::function<TPackageResult()>& operation)
    {
        // A stop signal ends the program as that signal does, with a word on why.
        const auto stoppedBy = [this](int signal) {
            std::fputs("Avbrutt.\n", stderr);
            FUi.EndOperation();
            return 128 + signal;
        };
        TPackageResult result = TPackageResult::Failed;
        try {
            FUi.BeginOperation(label, expectedBytes);
            result = operation();
            // A signal after the last pump counts too.
            if (const int late = platform::StopSignal()) {
                return stoppedBy(late);
            }
            FUi.EndOperation();
        } catch (const EInterrupted& e) {
            // Told while the stop handlers are still in place: a closed standard error cannot
            // end the program halfway through this.
            std::fprintf(stderr, "%s\n", e.what());
            FUi.EndOperation();
            return 128 + e.Signal();
        } catch (const std::exception& e) {
            // A signal that broke off a system call shows as whatever failure that caused.
            if (const int signal = platform::StopSignal()) {
                return stoppedBy(signal);
            }
            FUi.EndOperation();
            // One line: a name inside the text must not start another.
            std::fprintf(stderr, "%s\n", TConsoleUserInterface::PrintableName(e.what()).c_str());
            return ExitFailure;
        }
        return result == TPackageResult::Done ? ExitOk : ExitFailure;
    }

private:
    std::string FName;
    TConsoleUserInterface FUi;
    platform::TScopedUserInterface FUse;
    std::string FPassword;
};

// Names from a package or the file system; control characters in them must not drive the terminal.
std::string PrintableName(const std::string& name) { return TConsoleUserInterface::PrintableName(name); }

// ExitOk when the file a command reads is a regular file (links followed). Anything else ends
// the command: a name that holds nothing (a dangling link too) or a folder with the window's
// `missing` message (for a file to encrypt, the window's sentence for each: EncryptSourceRefusal),
// a FIFO, device or socket, which would hang the reading or feed it endless bytes, with the
// command line's own.
int SourceRefused(TCommand& command, const std::string& path, const char* missing)
{
    const TRequestFault fault = SourceFault(path);
    switch (fault) {
    case TRequestFault::None:
        return ExitOk;
    case TRequestFault::SourceSpecial:
        std::fprintf(stderr, "larkot-cli %s: \"%s\" %s\n", command.Name().c_str(), PrintableName(path).c_str(),
                     platform::ErrnoText(platform::ENotRegularFile).c_str());
        return ExitFailure;
    default:
        // A file to encrypt gets the sentence the window and its launches give; a package the
        // window's "not found".
        if (missing == package_texts::SourceMissing) {
            return command.Fail(EncryptSourceRefusal(fault));
        }
        return command.Fail(missing);
    }
}

using TFolder = std::shared_ptr<platform::TDirectoryHandle>;

// Another user's folder that others may write in is refused at once, with its sentence, before
// the write probe; a warning the operation gives itself, before it writes.
bool Refused(const platform::TDirectoryHandle& folder)
{
    return FolderExposure(folder) == TFolderExposure::OthersFolder && !ClearedForWriting(folder);
}

// What decrypt, list and test share: the options, then the package's check, the destination
// (decrypt's: -d, else the current folder), opened once, here, and used only through that handle
// afterwards, and the login; then `work` with the command, the package and that folder (none for
// list and test).
int RunPackageCommand(const std::string& name, const std::vector<std::string>& args, unsigned allowed,
                      const std::function<int(TCommand&, const std::string&, const TFolder&)>& work)
{
    TPackageArgs parsed;
    if (const int usage = ParseArgs(name, args, allowed, parsed)) {
        return usage;
    }
    TCommand command(name, parsed.Overwrite);
    const std::string& package = parsed.Positional[0];
    if (const int refused = SourceRefused(command, package, package_texts::PackageMissing)) {
        return refused;
    }
    TFolder folder;
    if (allowed & AllowFolder) {
        const std::string path = parsed.Folder.empty() ? platform::GetCurrentDir() : parsed.Folder;
        if (OpenDestination(path, folder) != TRequestFault::None) {
            return command.Fail(package_texts::DecryptFolderMissing);
        }
        if (Refused(*folder)) {
            return ExitFailure;
        }
    }
    if (const int login = command.Login(parsed.PasswordFile)) {
        return login;
    }
    return work(command, package, folder);
}

// The program's date settings: dd.mm.yyyy, and the time on the 24-hour clock.
std::string LocalDateTime(platform::TClockTime time)
{
    const time_t t = std::chrono::system_clock::to_time_t(time);
    tm local = {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y  %H:%M:%S", &local);
    return text;
}

} // namespace

int RunEncryptCommand(const std::vector<std::string>& args)
{
    TPackageArgs parsed;
    if (const int usage =
            ParseArgs("encrypt", args, AllowFolder | AllowOutput | AllowOverwrite | AllowManyFiles, parsed)) {
        return usage;
    }
    TCommand command("encrypt", false);
    std::vector<std::string> sources; // full paths
    uint64_t totalBytes = 0;
    for (const std::string& file : parsed.Positional) {
        // The window's file field separates names with ";": such a name is refused here as there.
        if (file.find(';') != std::string::npos) {
            std::fputs("larkot-cli encrypt: filnavn med \";\" kan ikke pakkes; gi filen et annet navn\n", stderr);
            return ExitFailure;
        }
        // Such a name would be a folder in every Windows program that opens the package.
        if (platform::ExtractFileName(file).find('\\') != std::string::npos) {
            std::fputs("larkot-cli encrypt: filnavn med \"\\\" kan ikke pakkes; gi filen et annet navn\n", stderr);
            return ExitFailure;
        }
        const std::string source = platform::ExpandFileName(file);
        if (const int refused = SourceRefused(command, source, package_texts::SourceMissing)) {
            return refused;
        }
        sources.push_back(source);
        totalBytes += platform::RegularFileSize(source);
    }
    // The package's folder is opened once, here; its name limit, the name's check, the write probe
    // and the package itself go through that handle.
    const std::string first = platform::ExpandFileName(parsed.Positional[0]);
    const std::string path = !parsed.Output.empty()  ? platform::ExtractFileDir(platform::ExpandFileName(parsed.Output))
                             : parsed.Folder.empty() ? platform::ExtractFileDir(first)
                                                     : parsed.Folder;
    TFolder folder;
    if (OpenDestination(path, folder) != TRequestFault::None) {
        return command.Fail(package_texts::FolderMissing);
    }
    if (Refused(*folder)) {
        return ExitFailure;
    }
    const std::string name = !parsed.Output.empty() ? platform::ExtractFileName(platform::ExpandFileName(parsed.Output))
                                                    : PackageFileName(first, folder->NameMax());
    const std::string package = !parsed.Output.empty() ? parsed.Output : path + "/" + name;
    if (folder->Exists(name) && !parsed.Overwrite) {
        std::fprintf(stderr, "larkot-cli encrypt: \"%s\" finnes fra før; bruk --overwrite for å erstatte den\n",
                     PrintableName(package).c_str());
        return ExitFailure;
    }
    if (const int login = command.Login(parsed.PasswordFile)) {
        return login;
    }
    if (WriteFault(*folder) != TRequestFault::None) {
        return command.Fail(package_texts::NoWriteAccess);
    }
    const int code = command.Run("Krypterer", totalBytes,
                                 [&] { return Encrypt(command.Password(), sources, folder, name, nullptr, package); });
    if (code == ExitOk) {
        std::printf("%s\n", PrintableName(package).c_str());
        if (std::fflush(stdout) != 0) {
            return ExitFailure;
        }
    }
    return code;
}

namespace {

int DecryptInto(TCommand& command, const std::string& package, const TFolder& folder)
{
    if (WriteFault(*folder) != TRequestFault::None) {
        return command.Fail(package_texts::NoWriteAccess);
    }
    // The package is read once to decrypt it; its archive twice, to test and to extract it.
    return command.Run("Dekrypterer", 3 * platform::RegularFileSize(package),
                       [&] { return Decrypt(command.Password(), package, folder); });
}

// A comment's lines, each after `lead`, shown as names are (no control characters reach the terminal).
void PrintComment(const char* lead, const std::string& comment)
{
    size_t from = 0;
    while (from <= comment.size()) {
        size_t end = comment.find('\n', from);
        if (end == std::string::npos) {
            end = comment.size();
        }
        std::string line = comment.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::printf("%s%s\n", lead, PrintableName(line).c_str());
        from = end + 1;
    }
}

int ListEntries(TCommand& command, const std::string& package, const TFolder&)
{
    std::vector<TPackageEntry> entries;
    std::string comment;
    const int code = command.Run("Leser", platform::RegularFileSize(package),
                                 [&] { return ListPackage(command.Password(), package, entries, comment); });
    if (code != ExitOk) {
        return code;
    }
    if (!comment.empty()) {
        PrintComment("Kommentar: ", comment);
    }
    // Laid out by hand: printf would count the two bytes of "ø" as two columns.
    std::fputs("   Størrelse       Pakket  Metode  Dato        Tid       CRC-32    Navn\n", stdout);
    for (const TPackageEntry& entry : entries) {
        std::printf("%12" PRIu64 " %12" PRIu64 "  %-6s  %s  %08" PRIx32 "  %s", entry.Size, entry.PackedSize,
                    entry.MethodName.c_str(), LocalDateTime(entry.Time).c_str(), entry.Crc,
                    PrintableName(entry.Name).c_str());
        // A folder has nothing to decode.
        if (!entry.Unreadable.empty() && !entry.Folder) {
            std::printf("  (kan ikke leses: %s)", entry.Unreadable.c_str());
        }
        std::fputs("\n", stdout);
        if (!entry.Comment.empty()) {
            PrintComment("             Kommentar: ", entry.Comment);
        }
    }
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
}

int TestEntries(TCommand& command, const std::string& package, const TFolder&)
{
    int count = 0;
    // The package is read once to decrypt it, its archive once to test it.
    const int code = command.Run("Tester", 2 * platform::RegularFileSize(package),
                                 [&] { return TestPackage(command.Password(), package, count); });
    if (code == ExitOk) {
        std::printf("Ingen feil i %s (%d %s)\n", PrintableName(package).c_str(), count, count == 1 ? "fil" : "filer");
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    return code;
}

} // namespace

int RunDecryptCommand(const std::vector<std::string>& args)
{
    return RunPackageCommand("decrypt", args, AllowFolder | AllowOverwrite, DecryptInto);
}

int RunListCommand(const std::vector<std::string>& args) { return RunPackageCommand("list", args, 0, ListEntries); }

int RunTestCommand(const std::vector<std::string>& args) { return RunPackageCommand("test", args, 0, TestEntries); }
