// TDirSearch.h -- the folder walk that expands a file pattern, and its per-folder listing.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileAttributes.h"

// The listing's code once it has run out (the Windows end-of-listing code).
constexpr int NoMoreFilesCode = 18;

// One folder listing, with an attribute mask; "." and ".." come first when the mask lists folders.
class TSearchData
{
public:
    // An empty path lists the current folder, and the answers stay relative to it.
    TSearchData(const std::string& path, const std::string& matchPattern, int searchAttr);
    TSearchData(const TSearchData&) = delete;
    TSearchData& operator=(const TSearchData&) = delete;

    void Next();

    std::string Directory; // ends with '/', or empty for the current folder
    std::string Pattern;   // kept with the listing; the walk does its own matching
    int SearchResult = 0;  // 0 while standing on an entry
    platform::TDirEntry SearchRec;
    bool NoFiles = false; // the folder listed nothing at all

private:
    std::unique_ptr<platform::TFolderListing> FListing;
};

// Depth-first walk: a folder is answered (when recursing) before its content, and its content
// before the next entries of its parent. Folder levels of the starting folder may hold patterns
// (/data/*/): each is matched against the folder names at its level.
class TDirSearch
{
public:
    static constexpr int MaxLevels = 20; // below the base folder; deeper folders are skipped

    TDirSearch(const std::string& startingDir, const std::string& pattern, bool recurseDirs, int searchAttr);
    TDirSearch(const TDirSearch&) = delete;
    TDirSearch& operator=(const TDirSearch&) = delete;

    // The full path of the next match, or "" when the walk is over. A file fills sr with its listing
    // entry; a folder the walk enters is answered with a final '/' and leaves sr alone.
    std::string NextFile(platform::TDirEntry& sr);

    bool Recurse() const { return FRecurse; }

private:
    void Descend(const std::string& folder, const std::string& pattern);

    std::array<std::unique_ptr<TSearchData>, MaxLevels + 1> FDirStack;
    int FCurrentLevel = 0;
    std::string FPattern;
    bool FRecurse;
    std::vector<std::string> FWildDirStack;
    int FNumWildDirs = 0;
    int FWildDirID = -1;
    int FSearchAttr;
};
