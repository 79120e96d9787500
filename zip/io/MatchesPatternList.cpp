// MatchesPatternList.cpp -- matching a path against the writer's exclude and no-compress lists.
#include "zip/io/MatchesPatternList.h"

#include "platform/PathParts.h"
#include "platform/Text.h"
#include "zip/io/WildcardMatch.h"

bool MatchesPatternList(const std::vector<std::string>& patterns, const std::string& path)
{
    if (patterns.empty()) {
        return false;
    }
    // The path is lowered once, outside the loop; each pattern is lowered as its turn comes.
    const std::string lowPath = platform::LocaleLower(path);
    const std::string lowName = platform::ExtractFileName(lowPath);
    for (const std::string& pattern : patterns) {
        const std::string lowPattern = platform::LocaleLower(pattern);
        const bool wholePath = lowPattern.find(platform::PathDelim) != std::string::npos;
        if (WildcardMatch(lowPattern, wholePath ? lowPath : lowName)) {
            return true;
        }
    }
    return false;
}
