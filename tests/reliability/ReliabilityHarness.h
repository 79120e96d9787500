// ReliabilityHarness.h -- runs hostile archives through the reader and through a whole decryption
// inside an audited sandbox, and tallies the figures the reliability report quotes.
#pragma once

#include "package/PackageOperations.h"
#include "support/SandboxAudit.h"
#include "support/TestSupport.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace reliability {

inline constexpr const char* Password = "Skole\xC3\xA5r 2023-24";

// The reader's verdict on bare archive bytes: "pass", "rebuilt" (passed, but only after the
// directory was rebuilt from the local headers), "fail" (CheckArchive answered false) or the
// class of the exception it raised. With rebuild, an archive without an end record is read
// from its local headers.
std::string ReaderVerdict(const std::string& archive, bool rebuild = false);
inline bool Sound(const std::string& verdict) { return verdict == "pass"; }

// The archive encrypted as a package under password.
std::string MakePackage(const std::string& archive, const std::string& password = Password);

// TMPDIR for the life of the object.
class TScopedTmpDir
{
public:
    explicit TScopedTmpDir(const std::string& dir);
    ~TScopedTmpDir();
    TScopedTmpDir(const TScopedTmpDir&) = delete;
    TScopedTmpDir& operator=(const TScopedTmpDir&) = delete;

private:
    bool FHad = false;
    std::string FOld;
};

// One decryption in a fresh sandbox (see TSandboxAudit), with TMPDIR pointed at its tmp/.
struct TDecryptRun
{
    TPackageResult Result = TPackageResult::Failed;
    std::string Raised; // the text of an exception that left Decrypt (the general error report)
    std::vector<std::string> Messages;
    testing_support::TAuditReport Audit;
    std::map<std::string, std::string> Files; // new files in dest/
};

// Plants optional things in the sandbox before the listing is taken.
using TPlanter = void (*)(const testing_support::TSandboxAudit&);
TDecryptRun DecryptInSandbox(const std::string& package, const std::string& password = Password,
                             TPlanter plant = nullptr);

// Tallies per class, printed once at the end of the test program.
struct TClassFigures
{
    int Inputs = 0;
    int Escapes = 0;
    int Changed = 0;
    int Forbidden = 0;
    int LeftInTmp = 0;
    int Crashes = 0; // an unexpected exception class
};
void Record(const std::string& klass, const TDecryptRun& run);
std::map<std::string, TClassFigures>& Figures();

} // namespace reliability

// Lets test failures name the result.
std::ostream& operator<<(std::ostream& out, TPackageResult result);
