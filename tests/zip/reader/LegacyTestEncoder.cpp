// LegacyTestEncoder.cpp -- test-only Shrink, Reduce and Implode encoders written from APPNOTE 6.3.4 section 5.
#include "zip/reader/LegacyTestEncoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace legacy_test {

namespace {

// Packs values least significant bit first, as all three methods read them.
class TBitWriter
{
public:
    // Put(6, 3) sends 0, 1, 1. Bits of the value above the given count are dropped.
    void Put(uint32_t value, unsigned bits)
    {
        for (unsigned i = 0; i < bits; ++i) {
            PutBit((value >> i) & 1u);
        }
    }
    // A Shannon-Fano code goes out with its most significant bit first (APPNOTE 5.3.8 step 3).
    void PutMsbFirst(uint32_t code, unsigned bits)
    {
        for (unsigned i = bits; i-- > 0;) {
            PutBit((code >> i) & 1u);
        }
    }
    // A partial last byte is padded with zero bits at its high end. Call it once, after the last
    // Put, because the partial byte is not cleared.
    std::string Finish()
    {
        if (FCount > 0) {
            FOut.push_back(static_cast<char>(FByte));
        }
        return FOut;
    }

private:
    void PutBit(uint32_t bit)
    {
        // The first bit of each byte lands in bit 0; FCount stays between 0 and 7 from call to
        // call.
        FByte |= bit << FCount;
        if (++FCount == 8) {
            FOut.push_back(static_cast<char>(FByte));
            FByte = 0;
            FCount = 0;
        }
    }
    std::string FOut;
    uint32_t FByte = 0;
    unsigned FCount = 0;
};

// Literal counts only when Match is false, Length and Distance only when it is true. Both are real
// byte counts; each encoder subtracts its own bias.
struct TToken
{
    bool Match = false;
    uint8_t Literal = 0;
    unsigned Length = 0;
    unsigned Distance = 0;
};

// Greedy longest-match parse with hash chains over three bytes.
std::vector<TToken> Parse(const std::string& input, unsigned minLength, unsigned maxLength, unsigned maxDistance,
                          bool beforeStart)
{
    // The zeros stand for the decoder's empty window. They enter the hash chains but yield no
    // tokens, so a match at the first input byte can point into them.
    const size_t prefix = beforeStart ? maxDistance : 0;
    std::string data(prefix, '\0');
    data += input;
    const size_t n = data.size();
    // head holds the newest position for each hash, previous the next older one with the same
    // hash; -1 ends a chain.
    std::vector<int64_t> head(1 << 16, -1);
    std::vector<int64_t> previous(n, -1);
    // Needs p + 2 < n. Different byte triples may share a hash, which does no harm because the
    // search compares the bytes themselves.
    auto hash = [&](size_t p) {
        return ((static_cast<uint8_t>(data[p]) << 8) ^ (static_cast<uint8_t>(data[p + 1]) << 4) ^
                static_cast<uint8_t>(data[p + 2])) &
               0xFFFF;
    };
    auto insert = [&](size_t p) {
        if (p + 2 < n) {
            const unsigned h = hash(p);
            previous[p] = head[h];
            head[h] = static_cast<int64_t>(p);
        }
    };
    for (size_t p = 0; p < prefix; ++p) {
        insert(p);
    }
    std::vector<TToken> tokens;
    size_t p = prefix;
    while (p < n) {
        unsigned bestLength = 0;
        size_t bestDistance = 0;
        if (p + 2 < n) {
            // At most 256 candidates are tried, so the match found is the longest among those, not
            // necessarily in the whole window.
            int chain = 256;
            for (int64_t q = head[hash(p)]; q >= 0 && chain-- > 0; q = previous[static_cast<size_t>(q)]) {
                const size_t distance = p - static_cast<size_t>(q);
                if (distance > maxDistance) {
                    // Chains run from newest to oldest, so every later candidate would be farther
                    // away still.
                    break;
                }
                unsigned length = 0;
                // The match may run past p into the bytes it describes: ten equal bytes become one
                // literal and a match of length 9 at distance 1.
                while (length < maxLength && p + length < n &&
                       data[static_cast<size_t>(q) + length] == data[p + length]) {
                    ++length;
                }
                // Strictly longer, so among equal lengths the nearest one wins.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                }
            }
        }
        if (bestLength >= minLength) {
            tokens.push_back({true, 0, bestLength, static_cast<unsigned>(bestDistance)});
            // Positions inside the match are entered too, so later matches can begin there.
            for (unsigned i = 0; i < bestLength; ++i) {
                insert(p + i);
            }
            p += bestLength;
        } else {
            tokens.push_back({false, static_cast<uint8_t>(data[p]), 0, 0});
            insert(p);
            ++p;
        }
    }
    return tokens;
}

// Bits that index a follower set of n entries; a set of one entry still takes one bit.
unsigned IndexBits(unsigned n)
{
    // Finds the smallest width with 2^bits >= n: 2 entries take 1 bit, 3 take 2 and 32 take 5.
    unsigned bits = 1;
    while ((1u << bits) < n) {
        ++bits;
    }
    return bits;
}

} // namespace

std::string Shrink(const std::string& input, const TShrinkOptions& options)
{
    constexpr int MaxCodes = 8192;
    TBitWriter out;
    if (input.empty()) {
        return out.Finish();
    }
    std::unordered_map<uint32_t, int> dictionary; // prefix << 8 | byte -> code
    // A parent of -1 marks a free code. children counts the entries that extend a code, and 0
    // makes it a leaf; it is kept only for codes from 257 up, as single bytes are not freed.
    std::vector<int> parent(MaxCodes, -1);
    std::vector<uint8_t> suffix(MaxCodes, 0);
    std::vector<int> children(MaxCodes, 0);
    unsigned codeSize = 9;
    int nextFree = 257;
    unsigned sinceClear = 0;

    auto emit = [&](int code) {
        // Code 256 followed by 1 announces a wider code and is itself sent in the old width: for
        // code 512 at 9 bits both go out in 9 bits, then 512 in 10. The width never shrinks, and
        // 13 bits hold the largest code, 8191.
        while (code >= (1 << codeSize)) {
            out.Put(256, codeSize);
            out.Put(1, codeSize);
            ++codeSize;
        }
        out.Put(static_cast<uint32_t>(code), codeSize);
    };
    auto partialClear = [&]() {
        out.Put(256, codeSize);
        out.Put(2, codeSize);
        // Leaves are collected before any is freed. Reused numbers can make a child's code lower
        // than its parent's, so freeing during the scan could turn that parent into a leaf and
        // drop it in the same clear.
        std::vector<int> leaves;
        for (int c = 257; c < MaxCodes; ++c) {
            if (parent[c] >= 0 && children[c] == 0) {
                leaves.push_back(c);
            }
        }
        for (int c : leaves) {
            dictionary.erase(static_cast<uint32_t>(parent[c]) << 8 | suffix[c]);
            if (parent[c] >= 257) {
                --children[parent[c]];
            }
            parent[c] = -1;
        }
        // Freed codes are reused from the lowest up.
        nextFree = 257;
        while (nextFree < MaxCodes && parent[nextFree] >= 0) {
            ++nextFree;
        }
        sinceClear = 0;
    };

    int w = static_cast<uint8_t>(input[0]);
    for (size_t i = 1; i < input.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(input[i]);
        const auto found = dictionary.find(static_cast<uint32_t>(w) << 8 | c);
        if (found != dictionary.end()) {
            w = found->second;
            continue;
        }
        emit(w);
        // A clear right after a code that is itself a leaf would free the prefix of the entry both sides
        // add next; waiting for a code with children keeps encoder and decoder tables alike.
        const bool wantClear = nextFree >= MaxCodes || (options.ClearEvery != 0 && sinceClear >= options.ClearEvery);
        if (wantClear && (w < 257 || children[w] > 0)) {
            partialClear();
        }
        // With a full table and a clear still put off, the new string is simply not added.
        if (nextFree < MaxCodes) {
            dictionary[static_cast<uint32_t>(w) << 8 | c] = nextFree;
            parent[nextFree] = w;
            suffix[nextFree] = c;
            if (w >= 257) {
                ++children[w];
            }
            ++sinceClear;
            // Codes that survived a clear lie scattered among the free ones and must be stepped
            // over.
            do {
                ++nextFree;
            } while (nextFree < MaxCodes && parent[nextFree] >= 0);
        }
        w = c;
    }
    emit(w);
    return out.Finish();
}

std::string Reduce(const std::string& input, unsigned factor, const TMatchOptions& options)
{
    if (factor < 1 || factor > 4) {
        throw std::invalid_argument("Reduce factor must be 1 to 4");
    }
    // The low 8 - factor bits hold the length, the factor bits above them the high part of the
    // distance: factor 4 gives a mask of 15 and distances up to 4096.
    const unsigned lengthMask = 0xFFu >> factor;
    constexpr uint8_t Dle = 144;
    // Stage one (APPNOTE 5.2.5 read backwards): literals, DLE 0 for a literal 144, and matches.
    std::vector<uint8_t> symbols;
    // The minimum of 4 makes the stored length at least 1, so the byte after the DLE is never 0
    // and cannot be taken for a literal 144.
    for (const TToken& t : Parse(input, 4, 3 + lengthMask + 255, 256u << factor, options.MatchBeforeStart)) {
        if (!t.Match) {
            symbols.push_back(t.Literal);
            if (t.Literal == Dle) {
                symbols.push_back(0);
            }
            continue;
        }
        const unsigned len = t.Length - 3;
        const unsigned d = t.Distance - 1;
        symbols.push_back(Dle);
        // With factor 4, length 20 and distance 300 give len 17 and d 299: the symbols are 144, 31
        // (1 << 4 | 15), 2 and 43.
        symbols.push_back(static_cast<uint8_t>(((d >> 8) << (8 - factor)) | std::min(len, lengthMask)));
        // A length equal to the mask also needs the extra byte, which is then 0.
        if (len >= lengthMask) {
            symbols.push_back(static_cast<uint8_t>(len - lengthMask));
        }
        symbols.push_back(static_cast<uint8_t>(d & 0xFF));
    }

    // Stage two (APPNOTE 5.2.2-5.2.4): for each byte, its most frequent followers, up to 32.
    std::vector<std::array<unsigned, 256>> pairs(256, std::array<unsigned, 256>{});
    // The first symbol counts as following byte 0; the output loop below must start the same way.
    unsigned last = 0;
    for (uint8_t s : symbols) {
        ++pairs[last][s];
        last = s;
    }
    std::vector<std::vector<uint8_t>> sets(256);
    for (unsigned j = 0; j < 256; ++j) {
        std::vector<unsigned> order;
        for (unsigned s = 0; s < 256; ++s) {
            // A follower seen only once stays out of the set.
            if (pairs[j][s] >= 2) {
                order.push_back(s);
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return pairs[j][a] > pairs[j][b]; });
        // With at most 32 followers the size fits its 6 bits and an index takes no more than 5.
        order.resize(std::min<size_t>(order.size(), 32));
        sets[j].assign(order.begin(), order.end());
    }
    TBitWriter out;
    // Sets go out from byte 255 down to 0, all before the first symbol.
    for (int j = 255; j >= 0; --j) {
        out.Put(static_cast<uint32_t>(sets[j].size()), 6);
        for (uint8_t s : sets[j]) {
            out.Put(s, 8);
        }
    }
    last = 0;
    for (uint8_t s : symbols) {
        const std::vector<uint8_t>& set = sets[last];
        // An empty set has no flag bit. Otherwise a symbol outside the set costs 9 bits, and one
        // inside a set of 5 costs 1 + 3.
        if (set.empty()) {
            out.Put(s, 8);
        } else {
            const auto at = std::find(set.begin(), set.end(), s);
            if (at == set.end()) {
                out.Put(1, 1);
                out.Put(s, 8);
            } else {
                out.Put(0, 1);
                out.Put(static_cast<uint32_t>(at - set.begin()), IndexBits(static_cast<unsigned>(set.size())));
            }
        }
        last = s;
    }
    return out.Finish();
}

std::string Implode(const std::string& input, uint16_t flags, const TMatchOptions& options)
{
    const bool largeDictionary = (flags & 0x0002) != 0;
    const bool literalTree = (flags & 0x0004) != 0;
    const unsigned lowBits = largeDictionary ? 7 : 6;
    const unsigned minLength = literalTree ? 3 : 2;
    TBitWriter out;
    // Tree descriptions (APPNOTE 5.3.7): every code of a tree has the same length, 8 bits for the 256
    // literals, 6 bits for the 64 lengths and distances; each byte covers 16 codes.
    auto describe = [&](unsigned codes, unsigned bits) {
        // The first byte is the number of description bytes less one: 15 for 256 codes, 3 for 64.
        // In the others the high nibble is the run of codes less one, the low nibble the code
        // length less one.
        out.Put(codes / 16 - 1, 8);
        for (unsigned i = 0; i < codes / 16; ++i) {
            out.Put((15u << 4) | (bits - 1), 8);
        }
    };
    if (literalTree) {
        describe(256, 8);
    }
    describe(64, 6);
    describe(64, 6);
    // With equal lengths the construction of APPNOTE 5.3.8 gives symbol s the code (count - 1 - s).
    auto code = [&](unsigned symbol, unsigned count, unsigned bits) { out.PutMsbFirst(count - 1 - symbol, bits); };

    // Equals 64 << lowBits, so the high part of a distance always fits the 64 symbols of its tree.
    const unsigned maxDistance = largeDictionary ? 8192 : 4096;
    for (const TToken& t : Parse(input, minLength, minLength + 63 + 255, maxDistance, options.MatchBeforeStart)) {
        if (!t.Match) {
            out.Put(1, 1);
            if (literalTree) {
                code(t.Literal, 256, 8);
            } else {
                out.Put(t.Literal, 8);
            }
            continue;
        }
        // In the 8K dictionary, distance 1000 gives d 999: low bits 103, then symbol 7, sent as
        // code 56.
        const unsigned d = t.Distance - 1;
        const unsigned len = t.Length - minLength;
        out.Put(0, 1);
        out.Put(d & ((1u << lowBits) - 1), lowBits);
        code(d >> lowBits, 64, 6);
        // Symbol 63 means that an extra byte follows, even when that byte is 0. With a minimum of
        // 3, length 70 gives len 67, sent as symbol 63 and the byte 4.
        if (len >= 63) {
            code(63, 64, 6);
            out.Put(len - 63, 8);
        } else {
            code(len, 64, 6);
        }
    }
    return out.Finish();
}

} // namespace legacy_test
