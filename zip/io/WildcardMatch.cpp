// WildcardMatch.cpp -- the engine's pattern matcher over code points.
#include "zip/io/WildcardMatch.h"

#include <cstdint>
#include <string>
#include <unordered_set>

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

// A star tries the rest of the pattern at every later text position, which is exponential in the
// number of stars when done naively ("*a*a*a*b" against a run of a's). Every (pattern, text)
// position that failed once fails again, so the failures are remembered: each position pair is
// then tried at most once and a match costs at most |pattern| x |text| steps.
class TMatcher
{
public:
    TMatcher(TChars p, TChars t) : P(p), T(t) {}

    bool Match(size_t pi, size_t ti)
    {
        const uint64_t key = Key(pi, ti, false);
        if (FFailed.count(key) != 0) {
            return false;
        }
        const bool matched = MatchFrom(pi, ti);
        if (!matched) {
            FFailed.insert(key);
        }
        return matched;
    }

private:
    static uint64_t Key(size_t pi, size_t ti, bool star)
    {
        return (static_cast<uint64_t>(star) << 63) | (static_cast<uint64_t>(pi) << 32) | static_cast<uint64_t>(ti);
    }

    // Whether the rest starting at pattern position `rest` matches from some text position k >= from,
    // trying each k in order; with a set, every character the star covers must belong to it.
    bool StarFrom(size_t starAt, size_t rest, const TCharSet* set, size_t from)
    {
        size_t k = from;
        for (;; ++k) {
            if (FFailed.count(Key(starAt, k, true)) != 0) {
                break; // this position and every later one were tried from here before
            }
            if (set == nullptr) {
                if (k >= T.size()) {
                    break;
                }
                if ((P[rest] == T[k] || P[rest] == U'<') && Match(rest, k)) {
                    return true;
                }
            } else {
                if (rest < P.size() && k < T.size()) {
                    const char32_t r = P[rest];
                    if ((r == T[k] || r == U'<' || r == U'?' || r == U'*') && Match(rest, k)) {
                        return true;
                    }
                }
                if (k == T.size()) {
                    if (Match(rest, k)) {
                        return true;
                    }
                    break;
                }
                if (!set->Accepts(T[k])) {
                    break; // the star cannot cover T[k], so no later start is reachable from here
                }
            }
        }
        // Starting anywhere from `from` to k, the star has nothing more to offer.
        for (size_t j = from; j <= k; ++j) {
            FFailed.insert(Key(starAt, j, true));
        }
        return false;
    }

    bool MatchFrom(size_t pi, size_t ti)
    {
        while (true) {
            if (pi == P.size()) {
                return ti == T.size();
            }
            if (ti == T.size()) {
                return pi + 1 == P.size() && P[pi] == U'*';
            }
            switch (P[pi]) {
            case U'?':
                ++pi;
                ++ti;
                break;
            case U'<': {
                const TCharSet set = ParseSet(P, pi);
                if (!set.Valid || !set.Accepts(T[ti])) {
                    return false;
                }
                pi = set.After;
                ++ti;
                break;
            }
            case U'*': {
                const size_t starAt = pi;
                // The star takes the "*" and "?" right after it; each "?" needs a character of its own.
                for (++pi; pi < P.size() && (P[pi] == U'*' || P[pi] == U'?'); ++pi) {
                    if (P[pi] == U'?') {
                        if (ti == T.size()) {
                            return false;
                        }
                        ++ti;
                    }
                }
                if (pi == P.size()) {
                    return true;
                }
                if (P[pi] == U'<') {
                    // A set right after the star: every character the star covers must belong to it.
                    const TCharSet set = ParseSet(P, pi);
                    if (!set.Valid) {
                        return false;
                    }
                    return StarFrom(starAt, set.After, &set, ti);
                }
                return StarFrom(starAt, pi, nullptr, ti);
            }
            default:
                if (P[pi] != T[ti]) {
                    return false;
                }
                ++pi;
                ++ti;
                break;
            }
        }
    }

    TChars P;
    TChars T;
    std::unordered_set<uint64_t> FFailed;
};

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view text)
{
    const std::string lowPattern = platform::LocaleLower(pattern);
    if (lowPattern == "*") {
        return true;
    }
    const std::u32string p = platform::DecodeUtf8(lowPattern);
    const std::u32string t = platform::DecodeUtf8(platform::LocaleLower(text));
    TMatcher matcher(p, t);
    return matcher.Match(0, 0);
}
