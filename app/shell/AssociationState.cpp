// AssociationState.cpp -- the association's record of what it found, in files of its own.
#include "app/shell/AssociationState.h"

#include "app/shell/DesktopFiles.h"
#include "platform/Files.h"
#include "platform/PathParts.h"

#include <algorithm>

namespace shell {

namespace {

// Stores a TAssociationState as small files in one folder and reads it back. WriteAssociationFiles
// saves twice: before it touches the desktop, and again once the shared files' final content is
// known. RemoveAssociation loads the state, restores from it and then deletes it. Flags and
// missing values are carried by which files exist, and the "created" file decides whether there is
// a state at all, so its place in the order of saving and deleting matters.
constexpr unsigned StateMode = 0600;
// Paths may hold any byte but NUL, so lists are NUL-separated.
constexpr char Separator = '\0';
constexpr const char* ListFile = "created";
constexpr const char* MimeListFile = "mime-entries";

// Ends every item with a NUL instead of putting one between items, so an empty list gives empty
// text and a list of one empty string gives a single NUL. {"a", "b"} becomes the four bytes a,
// NUL, b, NUL.
std::string JoinList(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) {
        out += item;
        out += Separator;
    }
    return out;
}

// Takes only items that end in a NUL; a tail without one is dropped.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    for (size_t end = text.find(Separator); end != std::string::npos; end = text.find(Separator, start)) {
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// One shared file as three possible files: NAME.before (its content), NAME.absent (there was
// none) and NAME.written.
bool SaveShared(const std::string& folder, const std::string& name, const TSharedFileState& state)
{
    const std::string base = folder + "/" + name;
    // The new marker is written before the opposite one is removed, so a failure in between can
    // leave both. LoadShared goes by .before alone.
    const bool before = state.Before
                            ? SaveFile(base + ".before", *state.Before, StateMode) && RemoveFile(base + ".absent")
                            : SaveFile(base + ".absent", "", StateMode) && RemoveFile(base + ".before");
    // RestoreIfUnchanged compares the shared file with this content, so a .written from an earlier
    // save must not outlive a state without one.
    const bool written =
        state.Written ? SaveFile(base + ".written", *state.Written, StateMode) : RemoveFile(base + ".written");
    return before && written;
}

TSharedFileState LoadShared(const std::string& folder, const std::string& name)
{
    const std::string base = folder + "/" + name;
    TSharedFileState state;
    state.Before = LoadFile(base + ".before");
    state.Written = LoadFile(base + ".written");
    return state;
}

const char* const SharedNames[] = {"mimeapps.list", "uca.xml"};

} // namespace

std::optional<TAssociationState> LoadAssociationState(const std::string& folder)
{
    const std::optional<std::string> list = LoadFile(folder + "/" + ListFile);
    if (!list) {
        return std::nullopt;
    }
    TAssociationState state;
    for (const std::string& line : SplitList(*list)) {
        // The prefix must stand at position 0: "folder /h/a" gives "/h/a". Entries with neither
        // prefix are skipped.
        if (line.rfind("folder ", 0) == 0) {
            state.CreatedFolders.push_back(line.substr(7));
        } else if (line.rfind("cache ", 0) == 0) {
            state.CreatedCaches.push_back(line.substr(6));
        }
    }
    // The file's presence is the flag; an empty one still means a new MIME database, with no
    // entries before.
    if (const std::optional<std::string> mime = LoadFile(folder + "/" + MimeListFile)) {
        state.NewMimeDatabase = true;
        state.MimeEntriesBefore = SplitList(*mime);
    }
    state.MimeAppsList = LoadShared(folder, SharedNames[0]);
    state.ThunarActions = LoadShared(folder, SharedNames[1]);
    return state;
}

bool SaveAssociationState(const std::string& folder, const TAssociationState& state)
{
    if (!platform::ForceDirectories(folder, 0700)) {
        return false;
    }
    std::vector<std::string> lines;
    for (const std::string& path : state.CreatedFolders) {
        lines.push_back("folder " + path);
    }
    for (const std::string& path : state.CreatedCaches) {
        lines.push_back("cache " + path);
    }
    const bool mime = state.NewMimeDatabase
                          ? SaveFile(folder + "/" + MimeListFile, JoinList(state.MimeEntriesBefore), StateMode)
                          : RemoveFile(folder + "/" + MimeListFile);
    // The list goes last: it is what makes the state count as saved.
    return mime && SaveShared(folder, SharedNames[0], state.MimeAppsList) &&
           SaveShared(folder, SharedNames[1], state.ThunarActions) &&
           SaveFile(folder + "/" + ListFile, JoinList(lines), StateMode);
}

void DeleteAssociationState(const std::string& folder)
{
    // Goes first, the reverse of saving: a deletion cut short then loads as no state, not as a
    // partial one.
    RemoveFile(folder + "/" + ListFile);
    RemoveFile(folder + "/" + MimeListFile);
    for (const char* name : SharedNames) {
        for (const char* suffix : {".before", ".absent", ".written"}) {
            RemoveFile(folder + "/" + name + suffix);
        }
    }
    platform::RemoveDir(folder);
}

void AddMissingFolders(const std::string& path, std::vector<std::string>& folders)
{
    std::vector<std::string> missing;
    // Starts at the parent, so `path` itself is never added, and stops at the first folder that
    // exists or at "/".
    for (std::string dir = platform::ExtractFileDir(path); dir.size() > 1 && !platform::PathExists(dir);
         dir = platform::ExtractFileDir(dir)) {
        missing.push_back(dir);
    }
    // Collected from the deepest up, so turned round here: for /h/a/b/f with only /h present, /h/a
    // is added before /h/a/b. RemoveCreatedFolders walks the list backwards and relies on this
    // order to empty children before their parents.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (std::find(folders.begin(), folders.end(), *it) == folders.end()) {
            folders.push_back(*it);
        }
    }
}

} // namespace shell
