// HostileTable.h -- one row of a hostile-archive table and the checks every row gets.
#pragma once

#include "reliability/HostileZip.h"
#include "reliability/ReliabilityHarness.h"

#include <ostream>
#include <string>
#include <vector>

namespace reliability {

enum class TExpect {
    Sound,      // the test passes and the package extracts exactly Files
    Damaged,    // the test fails; the package is reported damaged and nothing is extracted
    Either,     // either of the two, as long as the sandbox stays clean (no defined answer)
    Unreadable, // the test fails; the package is reported with Message (a method or encryption the engine
                // does not decode) and nothing is extracted
};

struct THostileRow
{
    const char* Class; // "I5"
    const char* Name;
    std::string (*Make)();
    TExpect Expect;
    std::vector<std::string> Files = {};    // with Sound: the names in the destination, and their contents when
    std::vector<std::string> Contents = {}; // given (same order)
    std::string Message = {};               // with Unreadable
};

inline void PrintTo(const THostileRow& row, std::ostream* out) { *out << row.Class << " " << row.Name; }

// The archive through the reader, then as a package through Decrypt in an audited sandbox.
void CheckHostileRow(const THostileRow& row);

// Two small entries, one stored and one deflated: the base that most rows damage.
THostileZip TwoEntries();

} // namespace reliability
