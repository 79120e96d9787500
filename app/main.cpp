// main.cpp -- larkot: wires the Qt user interface to the program start.
#include "app/RunLarkot.h"
#include "app/TLarkotApplication.h"
#include "app/TQtUserInterface.h"
#include "app/shell/DesktopAssociation.h"
#include "package/TTempArchive.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* Usage =
    "Bruk: larkot [FIL]\n"
    "       larkot --associate | --remove-association | --help | --version\n"
    "\n"
    "Uten FIL \xC3\xA5pnes vinduet. En FIL som slutter p\xC3\xA5 .zervalarkot dekrypteres, en annen fil krypteres.\n"
    "\n"
    "Valg:\n"
    "  --associate           lag assosiasjonen med .zervalarkot-filer for deg (som menyvalget)\n"
    "  --remove-association  fjern den igjen, med alle filene den skrev\n"
    "  -h, --help            vis denne hjelpen\n"
    "  --version             vis versjonen\n";

int Finish(std::FILE* to, const std::string& text, int code)
{
    std::fputs(text.c_str(), to);
    return std::fflush(to) == 0 ? code : 1;
}

// The options are answered before Qt starts, so that they need no display. -1: none given.
int RunOption(int argc, char* argv[])
{
    if (argc != 2 || std::strncmp(argv[1], "-", 1) != 0 || std::strcmp(argv[1], "-") == 0) {
        return -1;
    }
    const std::string_view option = argv[1];
    if (option == "--version") {
        return Finish(stdout, "larkot " LARKOT_VERSION "\n", 0);
    }
    if (option == "--help" || option == "-h") {
        return Finish(stdout, Usage, 0);
    }
    if (option == "--associate" || option == "--remove-association") {
        const shell::TAssociationPaths paths = shell::TAssociationPaths::FromEnvironment();
        const shell::TAssociationReport report = option == "--associate"
                                                     ? shell::WriteAssociation(paths, shell::AssociationProgramPath())
                                                     : shell::RemoveAssociation(paths);
        return Finish(report.Done ? stdout : stderr, report.Message + "\n", report.Done ? 0 : 1);
    }
    return Finish(stderr, "larkot: ukjent valg \"" + std::string(option) + "\"\nSe \"larkot --help\".\n", 2);
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int code = RunOption(argc, argv); code >= 0) {
        return code;
    }
    platform::DisableCoreDumps();
    SweepStaleTempArchives(); // before the login: what a killed run left goes now
    shell::RepairAssociation(shell::TAssociationPaths::FromEnvironment(), shell::AssociationProgramPath());
    TLarkotApplication qtApp(argc, argv);
    TQtUserInterface ui;                    // the platform's interface, implemented with Qt
    platform::TScopedUserInterface use(ui); // zip/ and package/ reach the desktop only through it
    return RunLarkot(qtApp);                // login, main window, event loop
}
