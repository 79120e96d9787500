// DesktopAssociation.h -- the freedesktop association of .zervalarkot packages and its removal.
#pragma once

#include "platform/PathSafety.h"

#include <string>
#include <vector>

namespace shell {

// The application id that names every file the association writes; a valid D-Bus name as the
// desktop-entry rules ask.
inline constexpr const char* AppId = "no.zerva.Larkot";
inline constexpr const char* PackageMimeType = "application/x-zervalarkot";
// The desktop file ID of the decrypt handler: not AppId + ".desktop", which a system package may
// install as the menu entry and which a user file of the same ID would hide.
inline constexpr const char* HandlerDesktopId = "no.zerva.Larkot.Dekrypter.desktop";
inline constexpr const char* EncryptActionName = "Krypter med ZERVA Larkot";
inline constexpr const char* ThunarActionId = "zervalarkot-krypter";

// Where the association lives. FromEnvironment follows the XDG base directories; tests fill the
// fields themselves to point everything into a temporary HOME.
struct TAssociationPaths
{
    std::string Home;                    // Caja keeps its scripts under $HOME/.config whatever XDG says
    std::string DataHome;                // $XDG_DATA_HOME, else $HOME/.local/share
    std::string ConfigHome;              // $XDG_CONFIG_HOME, else $HOME/.config
    std::vector<std::string> ConfigDirs; // $XDG_CONFIG_DIRS, else /etc/xdg (the system's Thunar actions)
    std::vector<std::string> DataDirs;   // $XDG_DATA_DIRS, else /usr/local/share and /usr/share
    std::string ToolSearchPath;          // where the update tools are looked up: $PATH

    static TAssociationPaths FromEnvironment();
};

// The program the association should start: $APPIMAGE when the program runs as an AppImage
// (the running file is then a temporary mount), else the running executable.
std::string AssociationProgramPath();

// The rule for every path an association file names (see platform/PathSafety.h): nothing on the
// way to it can be changed by another user.
using platform::OnlyUserCanChange;

// What an association command did, as one or two Norwegian sentences for the user.
struct TAssociationReport
{
    bool Done = false;   // the files were written (or removed) in full
    std::string Message; // what was done, why not, and a default elsewhere that still wins
};

// "Assosier med .zervalarkot filer": deletes what an earlier run wrote, then writes the MIME type,
// the decrypt handler, the default in mimeapps.list and the encrypt action of each file manager,
// all starting programPath, then runs the update tools that are installed and asks the system
// which program now opens a package. Every file names the program by a path that only the user
// or root can change: the program itself, or a link in the user's data folder when its path
// holds a character an Exec line cannot carry. Where no such path exists, nothing is written
// (an earlier association is removed) and the report says why. A step that fails ends the
// writing and leaves what was written; the tools still run so that the caches match the files.
TAssociationReport WriteAssociation(const TAssociationPaths& paths, const std::string& programPath) noexcept;

// Run at each start of the program: an association whose files name the program by a path that
// another user could create or replace (as earlier versions did under /var/tmp) is written anew
// for programPath, or removed where no safe path exists.
void RepairAssociation(const TAssociationPaths& paths, const std::string& programPath) noexcept;

// Before it writes anything, the first association records what it found in StateFolder: the
// earlier content of mimeapps.list and uca.xml (or that there was none), the folders and caches it
// is about to create, and what it then wrote into the shared files.

// "Fjern assosiasjon med .zervalarkot filer": removes exactly what WriteAssociation writes and
// nothing of the user's (other mimeapps.list lines and Thunar actions stay), then runs the tools.
// With the record of the association, the desktop is then as it was before: a shared file that
// nobody changed since gets its earlier content back (or goes, when there was none); one that
// changed loses only our lines, gets the earlier default handler back and, when the association
// created it, loses the groups left empty. Folders, the per-user MIME database and the desktop
// cache that the association created go when they hold nothing else, and the record goes last.
TAssociationReport RemoveAssociation(const TAssociationPaths& paths) noexcept;

// The desktop file ID that the system's own query (xdg-mime query default) gives for packages
// with the paths' folders, empty when there is none or the tool is missing.
std::string QueryDefaultHandler(const TAssociationPaths& paths);

// The files one association consists of, for the writer, the removal and tests.
struct TAssociationFiles
{
    std::string MimePackage;       // DataHome/mime/packages/AppId.xml
    std::string HandlerEntry;      // DataHome/applications/HandlerDesktopId
    std::string MimeAppsList;      // ConfigHome/mimeapps.list (shared)
    std::string NautilusScript;    // DataHome/nautilus/scripts/Krypter med ZERVA Larkot
    std::string ServiceMenu;       // DataHome/kio/servicemenus/AppId.Krypter.desktop
    std::string OldServiceMenu;    // DataHome/kservices5/ServiceMenus/AppId.Krypter.desktop (removed only)
    std::string NemoAction;        // DataHome/nemo/actions/AppId.Krypter.nemo_action
    std::string ThunarActions;     // ConfigHome/Thunar/uca.xml (shared)
    std::string CajaScript;        // Home/.config/caja/scripts/Krypter med ZERVA Larkot
    std::string ProgramLinkFolder; // DataHome/AppId
    std::string ProgramLink;       // ProgramLinkFolder/larkot, for program paths that Exec cannot hold bare
    std::string StateFolder;       // DataHome/AppId/association: what the association found
    std::string MimeDatabase;      // DataHome/mime (update-mime-database)
    std::string DesktopCache;      // DataHome/applications/mimeinfo.cache (update-desktop-database)

    explicit TAssociationFiles(const TAssociationPaths& paths);
};

} // namespace shell
