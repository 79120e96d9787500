// TDirSearch.cpp -- the folder walk with wildcard folder levels, recursion and a depth limit.
#include "zip/io/TDirSearch.h"

#include "platform/PathParts.h"
#include "zip/io/PathHelpers.h"
#include "zip/io/WildcardMatch.h"

TSearchData::TSearchData(const std::string& path, const std::string& matchPattern, int searchAttr)
    : Directory(path.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(path)), Pattern(matchPattern),
      FListing(std::make_unique<platform::TFolderListing>(Directory.empty() ? std::string(".") : Directory, searchAttr))
{
    if (FListing->Valid()) {
        SearchRec = FListing->Current();
    } else {
        SearchResult = NoMoreFilesCode;
        NoFiles = true;
        FListing.reset();
    }
}

void TSearchData::Next()
{
    if (SearchResult != 0) {
        return;
    }
    if (FListing->Next()) {
        SearchRec = FListing->Current();
    } else {
        SearchResult = NoMoreFilesCode;
        FListing.reset();
    }
}

namespace {

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

} // namespace

TDirSearch::TDirSearch(const std::string& startingDir, const std::string& pattern, bool recurseDirs, int searchAttr)
    : FPattern(pattern), FRecurse(recurseDirs), FSearchAttr(searchAttr)
{
    // An empty starting folder is the current one, not the root that a bare '/' would name.
    const std::string dir = startingDir.empty() ? std::string() : platform::IncludeTrailingPathDelimiter(startingDir);
    std::string base = dir;
    const size_t wild = dir.find_first_of(PatternChars);
    if (wild != std::string::npos) {
        // A relative start whose first level is a pattern has no folder before it: the current one.
        const size_t slash = dir.rfind(platform::PathDelim, wild);
        const size_t restStart = slash == std::string::npos ? 0 : slash + 1;
        base = dir.substr(0, restStart);
        for (size_t from = restStart; from < dir.size();) {
            size_t end = dir.find(platform::PathDelim, from);
            if (end == std::string::npos) {
                end = dir.size();
            }
            if (end > from) { // a doubled '/' is one folder level on Linux
                FWildDirStack.push_back(dir.substr(from, end - from));
            }
            from = end + 1;
        }
        FNumWildDirs = static_cast<int>(FWildDirStack.size());
        FWildDirID = 0;
    }
    FDirStack[0] = std::make_unique<TSearchData>(base, FNumWildDirs > 0 ? FWildDirStack[0] : FPattern, FSearchAttr);
}

void TDirSearch::Descend(const std::string& folder, const std::string& pattern)
{
    ++FCurrentLevel;
    FDirStack[FCurrentLevel] = std::make_unique<TSearchData>(folder, pattern, FSearchAttr);
}

std::string TDirSearch::NextFile(platform::TDirEntry& sr)
{
    while (true) {
        if (!FDirStack[FCurrentLevel]) {
            return std::string(); // the walk is over; asking again changes nothing
        }
        TSearchData& listing = *FDirStack[FCurrentLevel];
        if (listing.SearchResult != 0) {
            FDirStack[FCurrentLevel].reset();
            if (FCurrentLevel == 0) {
                return std::string();
            }
            --FCurrentLevel;
            if (FCurrentLevel < FNumWildDirs) {
                --FWildDirID;
            }
            FDirStack[FCurrentLevel]->Next();
            continue;
        }
        const platform::TDirEntry& entry = listing.SearchRec;
        const bool isFolder = (entry.Attr & platform::faDirectory) != 0;
        const bool canDescend = FCurrentLevel < MaxLevels;

        if (FCurrentLevel < FNumWildDirs) {
            if (isFolder && !IsDots(entry.Name) && canDescend && WildcardMatch(FWildDirStack[FWildDirID], entry.Name)) {
                ++FWildDirID;
                Descend(listing.Directory + entry.Name,
                        FWildDirID < FNumWildDirs ? FWildDirStack[FWildDirID] : FPattern);
                continue; // the parent moves past this folder when the walk comes back up
            }
            listing.Next();
            continue;
        }

        if (isFolder) {
            if (FRecurse && !IsDots(entry.Name) && canDescend) {
                const std::string folder = listing.Directory + entry.Name;
                Descend(folder, FPattern);
                return folder + platform::PathDelim;
            }
            listing.Next();
            continue;
        }

        // A name without an extension meets "*." the way Windows lets it.
        const bool hasDot = entry.Name.find('.') != std::string::npos;
        if (WildcardMatch(FPattern, hasDot ? entry.Name : entry.Name + ".")) {
            sr = entry;
            std::string found = listing.Directory + entry.Name;
            listing.Next();
            return found;
        }
        listing.Next();
    }
}
