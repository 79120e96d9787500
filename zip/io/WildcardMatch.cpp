// WildcardMatch.cpp -- the engine's pattern matcher over code points.
#include "zip/io/WildcardMatch.h"

#include <string>

#include "platform/Text.h"

namespace {

using TChars = std::u32string_view;

// One parsed <...> set.
struct TCharSet
{
    bool Valid = false;
    bool Negated = false;
    TChars Members;   // between the "<" (and any negation) and the ">"
    size_t After = 0; // index just past the ">"

    bool Accepts(char32_t c) const
    {
        bool member = false;
        for (size_t i = 0; i < Members.size() && !member;) {
            if (i + 1 < Members.size() && Members[i + 1] == U'-') {
                member = Members[i] <= c && c <= Members[i + 2];
                i += 3;
            } else {
                member = Members[i] == c;
                ++i;
            }
        }
        return member != Negated;
    }
};

// at: index of the "<". An empty set, one without ">", or a range without its last character is invalid.
TCharSet ParseSet(TChars pattern, size_t at)
{
    TCharSet set;
    size_t i = at + 1;
    if (i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^')) {
        set.Negated = true;
        ++i;
    }
    const size_t first = i;
    while (i < pattern.size() && pattern[i] != U'>') {
        if (i + 1 < pattern.size() && pattern[i + 1] == U'-') {
            if (i + 2 >= pattern.size() || pattern[i + 2] == U'>') {
                return set;
            }
            i += 3;
        } else {
            ++i;
        }
    }
    if (i >= pattern.size() || i == first) {
        return set;
    }
    set.Valid = true;
    set.Members = pattern.substr(first, i - first);
    set.After = i + 1;
    return set;
}

bool MatchFrom(TChars p, size_t pi, TChars t, size_t ti)
{
    while (true) {
        if (pi == p.size()) {
            return ti == t.size();
        }
        if (ti == t.size()) {
            return pi + 1 == p.size() && p[pi] == U'*';
        }
        switch (p[pi]) {
        case U'?':
            ++pi;
            ++ti;
            break;
        case U'<': {
            const TCharSet set = ParseSet(p, pi);
            if (!set.Valid || !set.Accepts(t[ti])) {
                return false;
            }
            pi = set.After;
            ++ti;
            break;
        }
        case U'*': {
            // The star takes the "*" and "?" right after it; each "?" needs a character of its own.
            for (++pi; pi < p.size() && (p[pi] == U'*' || p[pi] == U'?'); ++pi) {
                if (p[pi] == U'?') {
                    if (ti == t.size()) {
                        return false;
                    }
                    ++ti;
                }
            }
            if (pi == p.size()) {
                return true;
            }
            if (p[pi] == U'<') {
                // A set right after the star: every character the star covers must belong to it.
                const TCharSet set = ParseSet(p, pi);
                if (!set.Valid) {
                    return false;
                }
                const size_t rest = set.After;
                for (size_t k = ti;; ++k) {
                    if (rest < p.size() && k < t.size()) {
                        const char32_t r = p[rest];
                        if ((r == t[k] || r == U'<' || r == U'?' || r == U'*') && MatchFrom(p, rest, t, k)) {
                            return true;
                        }
                    }
                    if (k == t.size()) {
                        return MatchFrom(p, rest, t, k);
                    }
                    if (!set.Accepts(t[k])) {
                        return false;
                    }
                }
            }
            for (size_t k = ti; k < t.size(); ++k) {
                if ((p[pi] == t[k] || p[pi] == U'<') && MatchFrom(p, pi, t, k)) {
                    return true;
                }
            }
            return false;
        }
        default:
            if (p[pi] != t[ti]) {
                return false;
            }
            ++pi;
            ++ti;
            break;
        }
    }
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text)
{
    const std::string lowPattern = platform::LocaleLower(pattern);
    if (lowPattern == "*") {
        return true;
    }
    const std::u32string p = platform::DecodeUtf8(lowPattern);
    const std::u32string t = platform::DecodeUtf8(platform::LocaleLower(text));
    return MatchFrom(p, 0, t, 0);
}
