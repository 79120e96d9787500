// DesktopAssociation.cpp -- the freedesktop association of .zervalarkot packages and its removal.
#include "app/shell/DesktopAssociation.h"

#include "app/shell/AssociationState.h"
#include "app/shell/DesktopFiles.h"
#include "app/shell/DesktopQuoting.h"
#include "app/shell/MimeAppsList.h"
#include "app/shell/ThunarActions.h"
#include "platform/FileStatus.h"
#include "platform/Files.h"
#include "platform/PathParts.h"
#include "platform/Subprocess.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace shell {

namespace {

// The program's own icon once it is installed in the icon theme, else a stock one.
constexpr const char* ProgramIconName = "no.zerva.Larkot";
constexpr const char* StockIconName = "package-x-generic";
// The package type's icon once it is installed in the icon theme (the type's own name).
constexpr const char* MimeIconName = "application-x-zervalarkot";
// Where the package installs the actions of the file managers that read system folders.
constexpr const char* ServiceMenuRelative = "kio/servicemenus/no.zerva.Larkot.Krypter.desktop";
constexpr const char* NemoActionRelative = "nemo/actions/no.zerva.Larkot.Krypter.nemo_action";
constexpr const char* EncryptDescription = "Pakker og krypterer filen til en .zervalarkot-pakke";
constexpr unsigned FileMode = 0644;
constexpr unsigned ProgramMode = 0755;
// The update tools are quick on a user's own folders; a hung one must not hold the window long.
constexpr std::chrono::milliseconds ToolTimeout{10000};

// The system data folders when XDG_DATA_DIRS names none.
std::vector<std::string> SystemDataFolders() { return {"/usr/local/share", "/usr/share"}; }

std::string Env(const char* name) { return platform::EnvironmentValue(name).value_or(""); }

// True when the program was installed with one of these icons (paths below a data folder): in the
// hicolor theme of the data folder beside the program's own folder (<prefix>/bin and
// <prefix>/share), or of a system data folder (XDG_DATA_DIRS), so that a desktop entry can name it.
bool IconInstalled(const std::string& program, std::initializer_list<const char*> files)
{
    std::vector<std::string> folders = platform::XdgFolderList("XDG_DATA_DIRS", SystemDataFolders());
    const std::string real = platform::RealPath(program);
    if (!real.empty()) {
        folders.insert(folders.begin(), platform::ExtractFileDir(platform::ExtractFileDir(real)) + "/share");
    }
    for (const std::string& folder : folders) {
        for (const char* file : files) {
            if (platform::FileExists(folder + file)) {
                return true;
            }
        }
    }
    return false;
}

bool ProgramIconInstalled(const std::string& program)
{
    return IconInstalled(
        program, {"/icons/hicolor/scalable/apps/no.zerva.Larkot.svg", "/icons/hicolor/48x48/apps/no.zerva.Larkot.png"});
}

// The generic icon of the package type. GTK looks for every name of a type in the desktop's own
// theme before it tries the next theme, so a generic icon that theme has (package-x-generic,
// application-x-generic) would win over the program's own icon in hicolor; the package installs
// the type's icon under a name no theme has, and that one is the generic icon then.
std::string GenericIconName(const std::string& program)
{
    return IconInstalled(program, {"/icons/hicolor/scalable/mimetypes/application-x-zervalarkot.svg",
                                   "/icons/hicolor/48x48/mimetypes/application-x-zervalarkot.png"})
               ? MimeIconName
               : StockIconName;
}

std::string IconName(const std::string& program)
{
    return ProgramIconInstalled(program) ? ProgramIconName : StockIconName;
}

// The icon of a desktop entry: the installed one by name; for a program run from its build
// tree the icon rendered beside it (a desktop entry may name an image file by its path).
std::string EntryIconName(const std::string& program)
{
    if (!ProgramIconInstalled(program)) {
        const std::string real = platform::RealPath(program);
        const std::string rendered = platform::ExtractFileDir(real) + "/icons/256.png";
        if (!real.empty() && platform::FileExists(rendered)) {
            return rendered;
        }
    }
    return IconName(program);
}

// The files' texts, with @EXEC_PROG@ (the program for an Exec line), @EXE@ (the plain path, for
// TryExec), @SH_EXE@ (the program quoted for /bin/sh), @ICON@ (an icon name), @GENERIC_ICON@ (the
// type's generic icon) and @ENTRY_ICON@ (the handler entry's icon, a name or an image path) filled
// in by Fill.
constexpr const char* MimePackageTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Written by ZERVA Larkot ("Assosier med .zervalarkot filer"). -->
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-zervalarkot">
    <comment>ZERVA Larkot encrypted package</comment>
    <comment xml:lang="nb">ZERVA Larkot-kryptert pakke</comment>
    <comment xml:lang="nn">ZERVA Larkot-kryptert pakke</comment>
    <icon name="@ICON@"/>
    <generic-icon name="@GENERIC_ICON@"/>
    <glob pattern="*.zervalarkot" case-sensitive="true"/>
  </mime-type>
</mime-info>
)";

// %f, not %u: the launch expects a local path, and a remote file then arrives as a local copy.
// NoDisplay: a handler for the file manager, not a menu entry.
constexpr const char* HandlerEntryTemplate = R"(# Written by ZERVA Larkot ("Assosier med .zervalarkot filer").
[Desktop Entry]
Type=Application
Version=1.0
Name=Dekrypter med ZERVA Larkot
Name[en]=Decrypt with ZERVA Larkot
Comment=Dekrypterer en .zervalarkot-pakke
Icon=@ENTRY_ICON@
Exec=@EXEC_PROG@ %f
TryExec=@EXE@
Terminal=false
NoDisplay=true
MimeType=application/x-zervalarkot;
)";

// Nautilus and Caja run a script with the folder as working directory and the selected names as
// arguments; the program ignores two or more arguments, so only a single file is passed on, and
// the script says why for several files and for a package, which these file managers offer the
// script on too, and also when the program is gone (the package removed, the copy deleted). The
// sentence goes to a desktop notification, else, where no notification service runs, to the
// first dialog tool there is (xmessage draws the UTF-8 sentences only with its international
// resource in a UTF-8 locale, whatever the user's). The folder is taken with a "/" after pwd's line, because $(...)
// would strip newlines that end its name.
constexpr const char* ScriptTemplate = R"(#!/bin/sh
# Written by ZERVA Larkot ("Assosier med .zervalarkot filer"); removed by the same command.
# The file manager runs this with the folder as working directory and the selected names as arguments.
say() {
    notify-send -a "Zerva Larkot" "Zerva Larkot" "$1" 2>/dev/null ||
        gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
            --method org.freedesktop.Notifications.Notify "Zerva Larkot" 0 "" "Zerva Larkot" "$1" "[]" "{}" 8000 \
            >/dev/null 2>&1 ||
        zenity --info --no-markup --title "Zerva Larkot" --text "$1" 2>/dev/null ||
        kdialog --title "Zerva Larkot" --msgbox "$1" 2>/dev/null ||
        LC_ALL=C.UTF-8 xmessage -xrm '*international: true' -center -title "Zerva Larkot" "$1" 2>/dev/null
    exit 0
}
[ -x @SH_EXE@ ] || say "Zerva Larkot er ikke lenger installert på denne maskinen, så dette skriptet kan slettes fra skriptmappen."
[ "$#" -eq 1 ] || say "Herfra krypteres én fil om gangen; dra flere filer til vinduet til Zerva Larkot for å få dem i én pakke."
case "$1" in *.zervalarkot) say "Filen er allerede en kryptert pakke; dobbeltklikk på den for å dekryptere den." ;; esac
case "$1" in /*) f=$1 ;; *) d=$(pwd && echo /) || exit 0; f=${d%?/}/$1 ;; esac
exec @SH_EXE@ "$f"
)";

// Dolphin trusts a service menu outside the standard folders only when the file is executable.
constexpr const char* ServiceMenuTemplate = R"(# Written by ZERVA Larkot ("Assosier med .zervalarkot filer").
[Desktop Entry]
Type=Service
MimeType=all/allfiles;
Actions=krypter;
ExcludeServiceTypes=application/x-zervalarkot
X-KDE-MaxNumberOfUrls=1
X-KDE-Priority=TopLevel

[Desktop Action krypter]
Name=Krypter med ZERVA Larkot
Name[en]=Encrypt with ZERVA Larkot
Icon=@ICON@
Exec=@EXEC_PROG@ %f
)";

// Nemo puts each path in double quotes and parses the line shell-style, so the program is
// quoted for sh and %F stays bare.
constexpr const char* NemoActionTemplate = R"(# Written by ZERVA Larkot ("Assosier med .zervalarkot filer").
[Nemo Action]
Name=Krypter med ZERVA Larkot
Comment=Pakker og krypterer filen til en .zervalarkot-pakke
Exec=@SH_EXE@ %F
Icon-Name=@ICON@
Selection=s
Extensions=nodirs;
Quote=double
)";

enum class TTextKind {
    Script,  // sh text as it stands
    KeyFile, // every value is a key-file string
};

std::string Fill(const char* text, TTextKind kind, const std::string& program)
{
    const bool keyFile = kind == TTextKind::KeyFile;
    const std::pair<std::string, std::string> fields[] = {
        {"@EXEC_PROG@", ExecProgram(program)},
        {"@EXE@", keyFile ? EscapeKeyFileValue(program) : program},
        {"@SH_EXE@", keyFile ? EscapeKeyFileValue(ShellQuote(program)) : ShellQuote(program)},
        {"@ENTRY_ICON@", EscapeKeyFileValue(EntryIconName(program))},
        {"@ICON@", IconName(program)},
        {"@GENERIC_ICON@", GenericIconName(program)},
    };
    std::string out;
    for (const char* at = text; *at;) {
        bool replaced = false;
        for (const auto& [name, value] : fields) {
            if (std::string_view(at).substr(0, name.size()) == name) {
                out += value;
                at += name.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += *at++;
        }
    }
    return out;
}

// Thunar puts the shell-quoted path in place of %f and runs the line with /bin/sh -c.
std::string ThunarAction(const std::string& program)
{
    return ThunarActionXml(ThunarActionId, EncryptActionName, EncryptDescription, IconName(program),
                           ShellQuote(program) + " %f");
}

bool SaveIfChanged(const std::string& path, const std::optional<std::string>& old, const std::string& content)
{
    return (old && *old == content) || SaveFile(path, content, FileMode);
}

bool WriteMimeAppsList(const TAssociationFiles& files)
{
    const std::optional<std::string> old = LoadFile(files.MimeAppsList);
    if (!old && platform::PathExists(files.MimeAppsList)) {
        return false; // there, but unreadable: rewriting it would lose the user's lines
    }
    return SaveIfChanged(files.MimeAppsList, old,
                         SetDefaultHandler(old.value_or(""), PackageMimeType, HandlerDesktopId));
}

bool WriteThunarAction(const TAssociationFiles& files, const TAssociationPaths& paths, const std::string& program)
{
    std::optional<std::string> old = LoadFile(files.ThunarActions);
    if (!old && platform::PathExists(files.ThunarActions)) {
        return false;
    }
    // Thunar reads only the first uca.xml it finds, so a new user file starts as a copy of the
    // system's actions, as Thunar does itself when the user first edits them.
    std::string base = old.value_or("");
    if (!old) {
        for (const std::string& dir : paths.ConfigDirs) {
            if (const std::optional<std::string> system = LoadFile(dir + "/Thunar/uca.xml")) {
                base = *system;
                break;
            }
        }
    }
    const std::optional<std::string> merged = AddThunarAction(base, ThunarActionId, ThunarAction(program));
    return merged && SaveIfChanged(files.ThunarActions, old, *merged);
}

void RemoveProgramLink(const TAssociationFiles& files)
{
    if (platform::IsSymlink(files.ProgramLink)) {
        platform::DeleteFile(files.ProgramLink);
    }
    platform::RemoveDir(files.ProgramLinkFolder); // only when empty
}

// A program path that an Exec line cannot hold bare gets a link without such characters, in a
// folder of the user's own that nobody else may change.
bool LinkProgram(const TAssociationFiles& files, const std::string& program)
{
    return platform::ForceDirectories(files.ProgramLinkFolder, 0700) && OnlyUserCanChange(files.ProgramLinkFolder) &&
           platform::CreateSymlink(program, files.ProgramLink);
}

std::string ProgramLinkFolderFor(const TAssociationPaths& paths) { return paths.DataHome + "/" + AppId; }

// The sentences of the association commands.
constexpr const char* OpenProgramFolder =
    "Assosiasjonen ble ikke laget fordi programmet ligger i en mappe som andre brukere kan endre; flytt "
    "programmet til en mappe som bare du eller systemet kan skrive i.";
constexpr const char* NoPlainProgramPath =
    "Assosiasjonen ble ikke laget fordi b\xC3\xA5"
    "de programmets sti og hjemmemappen din har tegn (%, = eller "
    "kontrolltegn) som en skrivebordsfil ikke kan starte et program fra; flytt programmet til en mappe uten "
    "slike tegn.";
constexpr const char* NoProgram = "Assosiasjonen ble ikke laget fordi programfilen ikke ble funnet.";
constexpr const char* Associated = "Filer av typen .zervalarkot \xC3\xA5pnes n\xC3\xA5 med Zerva Larkot.";
constexpr const char* Removed = "Assosiasjonen med .zervalarkot-filer er fjernet.";

std::string PartlyWritten(const std::string& file)
{
    return "Assosiasjonen ble bare delvis laget fordi " + file + " ikke kunne skrives.";
}

void DeleteOwnFiles(const TAssociationFiles& files)
{
    for (const std::string* path : {&files.MimePackage, &files.HandlerEntry, &files.NautilusScript, &files.ServiceMenu,
                                    &files.OldServiceMenu, &files.NemoAction, &files.CajaScript}) {
        RemoveFile(*path);
    }
    RemoveProgramLink(files);
}

// The counterpart of the shell's "associations changed": rebuild the caches of the folders
// that exist. Each tool is optional; failures change nothing for the user.
void RunUpdateTools(const TAssociationPaths& paths)
{
    const auto run = [&](const char* name, std::vector<std::string> args) {
        const std::string program = platform::FindProgram(name, paths.ToolSearchPath);
        if (program.empty()) {
            return false;
        }
        args.insert(args.begin(), program);
        platform::TSubprocess tool;
        tool.Argv = std::move(args);
        tool.Timeout = ToolTimeout;
        return platform::RunSubprocess(tool).Succeeded();
    };
    const std::string mime = paths.DataHome + "/mime";
    if (platform::DirectoryExists(mime + "/packages")) {
        run("update-mime-database", {mime});
    }
    const std::string applications = paths.DataHome + "/applications";
    if (platform::DirectoryExists(applications)) {
        run("update-desktop-database", {applications});
    }
    if (!run("kbuildsycoca6", {})) {
        run("kbuildsycoca5", {});
    }
}

// What the desktop looks like before the first association: the shared files' content and the
// folders and caches that its files and the update tools will create. An earlier association
// that was never removed keeps its record; only folders missing now are added.
TAssociationState RecordBeforeAssociation(const TAssociationFiles& files)
{
    if (std::optional<TAssociationState> earlier = LoadAssociationState(files.StateFolder)) {
        for (const std::string* path :
             {&files.MimePackage, &files.HandlerEntry, &files.MimeAppsList, &files.NautilusScript, &files.ServiceMenu,
              &files.NemoAction, &files.ThunarActions, &files.CajaScript, &files.ProgramLink}) {
            AddMissingFolders(*path, earlier->CreatedFolders);
        }
        return *earlier;
    }
    TAssociationState state;
    state.MimeAppsList.Before = LoadFile(files.MimeAppsList);
    state.ThunarActions.Before = LoadFile(files.ThunarActions);
    for (const std::string* path :
         {&files.StateFolder, &files.MimePackage, &files.HandlerEntry, &files.MimeAppsList, &files.NautilusScript,
          &files.ServiceMenu, &files.NemoAction, &files.ThunarActions, &files.CajaScript, &files.ProgramLink}) {
        AddMissingFolders(*path + (path == &files.StateFolder ? "/created" : ""), state.CreatedFolders);
    }
    if (!platform::PathExists(files.DesktopCache)) {
        state.CreatedCaches.push_back(files.DesktopCache);
    }
    if (!platform::PathExists(files.MimeDatabase + "/packages")) {
        state.NewMimeDatabase = true;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(files.MimeDatabase, error)) {
            state.MimeEntriesBefore.push_back(entry.path().filename().string());
        }
    }
    return state;
}

// A shared file that nobody changed since the association wrote it gets its earlier content back,
// or goes when there was none. False when it was changed since: only our part may come out.
bool RestoreIfUnchanged(const std::string& path, const TSharedFileState* shared, const std::string& current)
{
    if (!shared || shared->Written != current) {
        return false;
    }
    if (shared->Before) {
        SaveIfChanged(path, current, *shared->Before);
    } else {
        RemoveFile(path);
    }
    return true;
}

// A shared file back as it was: its earlier content when nobody changed what the association
// left in it, else the file without our part, with the earlier default handler and, in a file
// the association created, without the groups it left empty.
void RestoreMimeAppsList(const TAssociationFiles& files, const std::optional<TAssociationState>& state)
{
    const std::optional<std::string> current = LoadFile(files.MimeAppsList);
    if (!current || RestoreIfUnchanged(files.MimeAppsList, state ? &state->MimeAppsList : nullptr, *current)) {
        return;
    }
    std::string restored = RemoveHandler(*current, PackageMimeType, HandlerDesktopId);
    if (state && state->MimeAppsList.Before) {
        if (const std::optional<std::string> earlier = DefaultHandler(*state->MimeAppsList.Before, PackageMimeType)) {
            restored = RestoreDefaultHandler(restored, PackageMimeType, *earlier);
        }
    } else if (state) {
        restored = RemoveEmptyGroups(restored);
        if (restored.empty()) {
            RemoveFile(files.MimeAppsList);
            return;
        }
    }
    SaveIfChanged(files.MimeAppsList, current, restored);
}

void RestoreThunarActions(const TAssociationFiles& files, const std::optional<TAssociationState>& state)
{
    const std::optional<std::string> current = LoadFile(files.ThunarActions);
    if (!current || RestoreIfUnchanged(files.ThunarActions, state ? &state->ThunarActions : nullptr, *current)) {
        return;
    }
    SaveIfChanged(files.ThunarActions, current, RemoveThunarAction(*current, ThunarActionId));
}

bool EmptyFolder(const std::string& path)
{
    std::error_code error;
    return !std::filesystem::exists(path, error) || std::filesystem::is_empty(path, error);
}

// After the tools ran: the caches and folders the association created, when they hold nothing
// else. A MIME database without packages is all generated; a desktop cache with no desktop file
// beside it describes nothing.
void RemoveCreatedFolders(const TAssociationFiles& files, const TAssociationState& state)
{
    if (state.NewMimeDatabase && EmptyFolder(files.MimeDatabase + "/packages")) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(files.MimeDatabase, error)) {
            const std::string name = entry.path().filename().string();
            if (std::find(state.MimeEntriesBefore.begin(), state.MimeEntriesBefore.end(), name) ==
                state.MimeEntriesBefore.end()) {
                std::filesystem::remove_all(entry.path(), error);
            }
        }
    }
    for (const std::string& cache : state.CreatedCaches) {
        const std::string folder = platform::ExtractFileDir(cache);
        bool described = false;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            described = described || entry.path().extension() == ".desktop";
        }
        if (!described) {
            RemoveFile(cache);
        }
    }
    for (auto it = state.CreatedFolders.rbegin(); it != state.CreatedFolders.rend(); ++it) {
        platform::RemoveDir(*it); // only when empty
    }
}

// A key-file string value as it reads: \s, \n, \t, \r and \\ undone.
std::string UnescapeKeyFileValue(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return out;
}

// The first line a program prints, run without a shell with `env` added to this process's
// environment; empty when it cannot run, fails or takes longer than `timeout`.
std::string FirstLineOf(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        std::chrono::milliseconds timeout)
{
    platform::TSubprocess query;
    query.Argv = argv;
    query.Environment = env;
    query.CaptureOutput = true;
    query.Timeout = timeout;
    const platform::TSubprocessResult result = platform::RunSubprocess(query);
    return result.Succeeded() ? result.Output.substr(0, result.Output.find('\n')) : "";
}

// True when the installed program's own action for a file manager is in a system data folder:
// the folder's prefix holds the program (<prefix>/share/<relative>, <prefix>/bin/larkot).
bool SystemActionFor(const TAssociationPaths& paths, const std::string& relative, const std::string& exe)
{
    for (const std::string& dir : paths.DataDirs) {
        if (!platform::FileExists(dir + "/" + relative)) {
            continue;
        }
        const std::string installed = platform::RealPath(platform::ExtractFileDir(dir) + "/bin/larkot");
        if (!installed.empty() && exe == installed) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string QueryDefaultHandler(const TAssociationPaths& paths)
{
    const std::string tool = platform::FindProgram("xdg-mime", paths.ToolSearchPath);
    if (tool.empty()) {
        return "";
    }
    std::string configDirs;
    for (const std::string& dir : paths.ConfigDirs) {
        configDirs += (configDirs.empty() ? "" : ":") + dir;
    }
    return FirstLineOf({tool, "query", "default", PackageMimeType},
                       {"HOME=" + paths.Home, "XDG_DATA_HOME=" + paths.DataHome, "XDG_CONFIG_HOME=" + paths.ConfigHome,
                        "XDG_CONFIG_DIRS=" + configDirs, "LC_ALL=C"},
                       ToolTimeout);
}

TAssociationPaths TAssociationPaths::FromEnvironment()
{
    TAssociationPaths paths;
    paths.DataDirs = platform::XdgFolderList("XDG_DATA_DIRS", SystemDataFolders());
    paths.Home = platform::HomeFolder();
    if (paths.Home.empty()) {
        paths.Home = "/";
    }
    paths.DataHome = platform::XdgFolder("XDG_DATA_HOME", paths.Home, ".local/share");
    paths.ConfigHome = platform::XdgFolder("XDG_CONFIG_HOME", paths.Home, ".config");
    paths.ConfigDirs = platform::XdgFolderList("XDG_CONFIG_DIRS", {"/etc/xdg"});
    paths.ToolSearchPath = Env("PATH");
    if (paths.ToolSearchPath.empty()) {
        paths.ToolSearchPath = "/usr/local/bin:/usr/bin:/bin";
    }
    return paths;
}

TAssociationFiles::TAssociationFiles(const TAssociationPaths& paths)
    : MimePackage(paths.DataHome + "/mime/packages/" + AppId + ".xml"),
      HandlerEntry(paths.DataHome + "/applications/" + HandlerDesktopId),
      MimeAppsList(paths.ConfigHome + "/mimeapps.list"),
      NautilusScript(paths.DataHome + "/nautilus/scripts/" + EncryptActionName),
      ServiceMenu(paths.DataHome + "/kio/servicemenus/" + AppId + ".Krypter.desktop"),
      OldServiceMenu(paths.DataHome + "/kservices5/ServiceMenus/" + AppId + ".Krypter.desktop"),
      NemoAction(paths.DataHome + "/nemo/actions/" + AppId + ".Krypter.nemo_action"),
      ThunarActions(paths.ConfigHome + "/Thunar/uca.xml"),
      CajaScript(paths.Home + "/.config/caja/scripts/" + EncryptActionName),
      ProgramLinkFolder(ProgramLinkFolderFor(paths)), ProgramLink(ProgramLinkFolder + "/larkot"),
      StateFolder(paths.DataHome + "/" + AppId + "/association"), MimeDatabase(paths.DataHome + "/mime"),
      DesktopCache(paths.DataHome + "/applications/mimeinfo.cache")
{
}

std::string AssociationProgramPath()
{
    const std::string appImage = Env("APPIMAGE");
    if (!appImage.empty() && appImage.front() == '/' && platform::FileExists(appImage)) {
        return appImage;
    }
    return platform::ExecutablePath();
}

namespace {

// The program the association starts: its real path, and whether the files name it through the
// plain link (a path the file managers' command lines cannot carry as it is).
struct TAssociatedProgram
{
    std::string Exe;
    bool Linked = false;
    const std::string& In(const TAssociationFiles& files) const { return Linked ? files.ProgramLink : Exe; }
};

// Why the program cannot be associated, in one sentence; empty when it can.
std::string ProgramRefusal(const TAssociationFiles& files, const TAssociatedProgram& program)
{
    if (program.Exe.empty()) {
        return NoProgram;
    }
    if (!OnlyUserCanChange(program.Exe)) {
        return OpenProgramFolder;
    }
    if (program.Linked && RefusedInProgramPath(files.ProgramLink)) {
        return NoPlainProgramPath;
    }
    return {};
}

// One file of the association and the step that writes it.
struct TAssociationStep
{
    const std::string* File;
    std::function<bool()> Write;
};

// The association's files in the order they are written; each answers false when it could not be.
std::vector<TAssociationStep> AssociationSteps(const TAssociationPaths& paths, const TAssociationFiles& files,
                                               const TAssociatedProgram& associated)
{
    const std::string& exe = associated.Exe;
    const std::string& program = associated.In(files);
    auto save = [&program](const std::string& file, const char* pattern, TTextKind kind, unsigned mode) {
        return
            [&file, pattern, kind, mode, &program] { return SaveFile(file, Fill(pattern, kind, program), mode, true); };
    };
    // A system-wide action for the same program makes the user's own unnecessary.
    auto orSystem = [&paths, &exe](const char* relative, const std::function<bool()>& write) {
        return [&paths, &exe, relative, write] { return SystemActionFor(paths, relative, exe) || write(); };
    };
    return {
        {&files.ProgramLink,
         [&files, &associated] { return !associated.Linked || LinkProgram(files, associated.Exe); }},
        {&files.MimePackage, save(files.MimePackage, MimePackageTemplate, TTextKind::Script, FileMode)},
        {&files.HandlerEntry, save(files.HandlerEntry, HandlerEntryTemplate, TTextKind::KeyFile, FileMode)},
        {&files.MimeAppsList, [&files] { return WriteMimeAppsList(files); }},
        {&files.NautilusScript, save(files.NautilusScript, ScriptTemplate, TTextKind::Script, ProgramMode)},
        {&files.ServiceMenu,
         orSystem(ServiceMenuRelative, save(files.ServiceMenu, ServiceMenuTemplate, TTextKind::KeyFile, ProgramMode))},
        {&files.NemoAction,
         orSystem(NemoActionRelative, save(files.NemoAction, NemoActionTemplate, TTextKind::KeyFile, FileMode))},
        {&files.ThunarActions, [&files, &paths, &program] { return WriteThunarAction(files, paths, program); }},
        {&files.CajaScript, save(files.CajaScript, ScriptTemplate, TTextKind::Script, ProgramMode)},
    };
}

// Records what the shared files hold before, takes out the program's own files, writes every
// step, and records what the shared files hold afterwards, also when a step fails on the way.
TAssociationReport WriteAssociationFiles(const TAssociationPaths& paths, const TAssociationFiles& files,
                                         const TAssociatedProgram& program)
{
    TAssociationState state = RecordBeforeAssociation(files);
    if (!SaveAssociationState(files.StateFolder, state)) {
        // without the record, the removal could not give the user's files back
        return {false, PartlyWritten(files.StateFolder)};
    }
    DeleteOwnFiles(files);
    struct TRecordWritten
    {
        const TAssociationFiles& Files;
        TAssociationState& State;
        ~TRecordWritten()
        {
            try {
                State.MimeAppsList.Written = LoadFile(Files.MimeAppsList);
                State.ThunarActions.Written = LoadFile(Files.ThunarActions);
                SaveAssociationState(Files.StateFolder, State);
            } catch (...) {
                // the removal then only takes our lines out of the shared files
            }
        }
    } recordWritten{files, state};
    for (const TAssociationStep& step : AssociationSteps(paths, files, program)) {
        if (!step.Write()) {
            return {false, PartlyWritten(*step.File)};
        }
    }
    return {true, Associated};
}

// Runs the desktop's update tools, and adds to a done association's message when the system
// still opens packages with another program chosen elsewhere.
void UpdateAndTellDefault(const TAssociationPaths& paths, TAssociationReport& report)
{
    RunUpdateTools(paths);
    const std::string handler = QueryDefaultHandler(paths);
    if (report.Done && !handler.empty() && handler != HandlerDesktopId) {
        report.Message += " Men systemet \xC3\xA5pner dem fortsatt med " + handler +
                          ", som er valgt som standard et annet sted (for eksempel i skrivebordets egen "
                          "mimeapps.list).";
    }
}

} // namespace

TAssociationReport WriteAssociation(const TAssociationPaths& paths, const std::string& programPath) noexcept
{
    TAssociationReport report;
    try {
        const TAssociationFiles files(paths);
        TAssociatedProgram program;
        if (!programPath.empty()) {
            program.Exe = platform::RealPath(platform::ExpandFileName(programPath));
        }
        program.Linked = !program.Exe.empty() && NeedsPlainProgramPath(program.Exe);
        const std::string refusal = ProgramRefusal(files, program);
        if (!refusal.empty()) {
            // An earlier association would go on starting the program by a path that is not safe.
            if (platform::PathExists(files.HandlerEntry) || platform::PathExists(files.StateFolder)) {
                RemoveAssociation(paths);
            }
            return {false, refusal};
        }
        report = WriteAssociationFiles(paths, files, program);
    } catch (...) {
        report = {false, "Assosiasjonen ble bare delvis laget."};
    }
    try {
        UpdateAndTellDefault(paths, report);
    } catch (...) {
    }
    return report;
}

void RepairAssociation(const TAssociationPaths& paths, const std::string& programPath) noexcept
{
    try {
        const TAssociationFiles files(paths);
        const std::optional<std::string> entry = LoadFile(files.HandlerEntry);
        if (!entry) {
            return; // no association
        }
        const size_t at = entry->find("\nTryExec=");
        const size_t end = at == std::string::npos ? at : entry->find('\n', at + 1);
        const std::string named =
            end == std::string::npos ? "" : UnescapeKeyFileValue(entry->substr(at + 9, end - at - 9));
        const bool ownLink = named == files.ProgramLink && platform::IsSymlink(files.ProgramLink) &&
                             OnlyUserCanChange(files.ProgramLinkFolder);
        if (!ownLink && (named.empty() || named.front() != '/' || !OnlyUserCanChange(named))) {
            WriteAssociation(paths, programPath);
        }
    } catch (...) {
    }
}

TAssociationReport RemoveAssociation(const TAssociationPaths& paths) noexcept
{
    TAssociationReport report{true, Removed};
    std::optional<TAssociationState> state;
    try {
        const TAssociationFiles files(paths);
        state = LoadAssociationState(files.StateFolder);
        DeleteOwnFiles(files);
        RestoreMimeAppsList(files, state);
        RestoreThunarActions(files, state);
    } catch (...) {
    }
    try {
        RunUpdateTools(paths);
    } catch (...) {
    }
    try {
        const TAssociationFiles files(paths);
        if (state) {
            DeleteAssociationState(files.StateFolder);
            platform::RemoveDir(files.ProgramLinkFolder);
            RemoveCreatedFolders(files, *state);
        }
        // update-mime-database leaves the type's folder behind once our package went.
        platform::RemoveDir(files.MimeDatabase + "/application");
        const std::string handler = QueryDefaultHandler(paths);
        if (handler == std::string(AppId) + ".desktop") {
            report.Message += " Pakkene \xC3\xA5pnes fortsatt med Zerva Larkot, som er installert for hele maskinen.";
        } else if (!handler.empty()) {
            report.Message += " Men systemet \xC3\xA5pner dem fortsatt med " + handler +
                              ", som er valgt som standard for hele maskinen eller et annet sted.";
        }
    } catch (...) {
        report.Done = false;
    }
    return report;
}

} // namespace shell
