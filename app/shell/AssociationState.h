// AssociationState.h -- what the association found before it wrote anything, kept so that its
// removal can put the user's desktop back as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

// A file that the association shares with the user and other programs (mimeapps.list, Thunar's
// uca.xml): its content before the first association (nothing when there was no file), and
// what the association last left in it.
struct TSharedFileState
{
    std::optional<std::string> Before;
    std::optional<std::string> Written;
};

struct TAssociationState
{
    TSharedFileState MimeAppsList;
    TSharedFileState ThunarActions;
    std::vector<std::string> CreatedFolders; // that did not exist, parents before their children
    std::vector<std::string> CreatedCaches;  // files of the update tools that did not exist
    // The per-user MIME database had no packages folder: the entries of its folder then, all
    // others come from the association's run of update-mime-database.
    bool NewMimeDatabase = false;
    std::vector<std::string> MimeEntriesBefore;
};

// The state lives in files of its own in `folder` (the association's own data folder). Nothing
// when no state was saved there.
std::optional<TAssociationState> LoadAssociationState(const std::string& folder);
bool SaveAssociationState(const std::string& folder, const TAssociationState& state);
// Deletes the state's files and the folder when that is then empty.
void DeleteAssociationState(const std::string& folder);

// Adds to `folders` every folder above `path` that does not exist, parents first, once each.
void AddMissingFolders(const std::string& path, std::vector<std::string>& folders);

} // namespace shell
