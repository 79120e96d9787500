// ReliabilityHarness.cpp -- hostile archives through the reader and through a whole decryption in a sandbox.
#include "reliability/ReliabilityHarness.h"

#include "package/PackageCipher.h"
#include "package/TCryptComponent.h"
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "zip/reader/TUnZip.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <typeinfo>

using namespace testing_support;

namespace reliability {

namespace {

// The casts run top to bottom and the first match wins. A dynamic_cast also matches classes
// derived from its target, so a base class moved above one of its derived classes would hide the
// more specific name.
std::string ClassName(const std::exception& e)
{
    if (dynamic_cast<const EIncompleteZip*>(&e))
        return "EIncompleteZip";
    if (dynamic_cast<const EBadZipFile*>(&e))
        return "EBadZipFile";
    if (dynamic_cast<const ENotAZipFile*>(&e))
        return "ENotAZipFile";
    if (dynamic_cast<const EFatalUnzipError*>(&e))
        return "EFatalUnzipError";
    if (dynamic_cast<const EZCompressionError*>(&e))
        return "EZCompressionError";
    if (dynamic_cast<const EZipException*>(&e))
        return "EZipException";
    if (dynamic_cast<const EZLibError*>(&e))
        return "EZLibError";
    if (dynamic_cast<const EListError*>(&e))
        return "EListError";
    if (dynamic_cast<const platform::Exception*>(&e))
        return "platform::Exception";
    // Record looks for this prefix at the start of Raised to count a crash, so both places must
    // keep the same spelling.
    return std::string("foreign:") + typeid(e).name();
}

// Prints the figures once, after every test of the program has run.
class TFiguresPrinter : public testing::Environment
{
public:
    void TearDown() override
    {
        // A program whose tests never call Record prints no table at all.
        if (Figures().empty()) {
            return;
        }
        std::printf("\nhostile inputs per class: inputs / outside the destination / existing changed / forbidden / "
                    "left in tmp / crashes\n");
        for (const auto& [klass, f] : Figures()) {
            std::printf("  %-4s %5d %3d %3d %3d %3d %3d\n", klass.c_str(), f.Inputs, f.Escapes, f.Changed, f.Forbidden,
                        f.LeftInTmp, f.Crashes);
        }
    }
};

// Registered during static initialization, before the tests run. The comma expression only
// supplies a value for the constant; googletest takes ownership of the printer and deletes it.
const bool FiguresRegistered = (testing::AddGlobalTestEnvironment(new TFiguresPrinter), true);

} // namespace

// Points TMPDIR at dir until destruction. The variable belongs to the whole process, so scopes
// must nest and no other thread may use the environment meanwhile.
TScopedTmpDir::TScopedTmpDir(const std::string& dir)
{
    const char* old = std::getenv("TMPDIR");
    FHad = old != nullptr;
    if (old) {
        // Copied because the setenv below may invalidate the pointer from getenv. FHad separately
        // tells an unset variable from one set to an empty string.
        FOld = old;
    }
    setenv("TMPDIR", dir.c_str(), 1);
}

TScopedTmpDir::~TScopedTmpDir()
{
    if (FHad) {
        setenv("TMPDIR", FOld.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

// Gives "pass", "rebuilt", "fail" or the name of the exception's class. The reader is declared
// after the temporary folder, so it is destroyed before the folder.
std::string ReaderVerdict(const std::string& archive, bool rebuild)
{
    TTempDir temp;
    const std::string path = temp / "archive.zip";
    WriteFile(path, archive);
    TUnZip zip;
    zip.SetDoProcessMessages(false);
    if (rebuild) {
        zip.SetIncompleteZipMode(izAssumeBad);
    }
    zip.SetZipName(path);
    try {
        // A directory rebuilt from the local headers passes the reader's test, but no package may
        // be extracted from it.
        return zip.CheckArchive() ? (zip.ImproperZip() ? "rebuilt" : "pass") : "fail";
    } catch (const std::exception& e) {
        return ClassName(e);
    }
}

std::string MakePackage(const std::string& archive, const std::string& password)
{
    TTempDir temp;
    WriteFile(temp / "plain.zip", archive);
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        // A fatal ASSERT needs a function returning void, so this one records the failure and
        // returns an empty package.
        ADD_FAILURE() << "no crypto component";
        return "";
    }
    SetUpPackageCipher(*crypt, password);
    EXPECT_TRUE(crypt->EncryptFile(temp / "plain.zip", temp / "p.zervalarkot")) << crypt->LastErrorText();
    return ReadFile(temp / "p.zervalarkot");
}

// Planting and writing the package come before Begin, so only the decryption runs between Begin
// and End. The inner block ends first, restoring TMPDIR and the user interface before the audit
// closes.
TDecryptRun DecryptInSandbox(const std::string& package, const std::string& password, TPlanter plant)
{
    TTempDir temp;
    TSandboxAudit sandbox(temp.Path());
    if (plant) {
        plant(sandbox);
    }
    const std::string packagePath = sandbox.Root() + "/in.zervalarkot";
    WriteFile(packagePath, package);
    sandbox.Begin();
    TDecryptRun run;
    {
        TScopedTmpDir tmp(sandbox.Tmp());
        platform::TRecordingUserInterface ui;
        ui.DefaultAnswer = platform::IDNO;
        platform::TScopedUserInterface use(ui);
        try {
            run.Result = Decrypt(password, packagePath, sandbox.Dest());
        } catch (const std::exception& e) {
            // The class name must come first for Record's prefix test. After a throw, Result keeps
            // its initial value, so check Raised too.
            run.Raised = ClassName(e) + ": " + e.what();
        }
        for (const auto& shown : ui.Shown) {
            run.Messages.push_back(shown.Text);
        }
    }
    run.Audit = sandbox.End();
    run.Files = sandbox.NewFiles(run.Audit);
    return run;
}

std::map<std::string, TClassFigures>& Figures()
{
    // Built on first call, so it is usable whatever the order of static initialization.
    static std::map<std::string, TClassFigures> figures;
    return figures;
}

// Counts paths, not runs: one run creating two files outside adds 1 to Inputs and 2 to Escapes. A
// new class starts from a value-initialized row.
void Record(const std::string& klass, const TDecryptRun& run)
{
    TClassFigures& f = Figures()[klass];
    ++f.Inputs;
    f.Escapes += static_cast<int>(run.Audit.CreatedOutside.size());
    f.Changed += static_cast<int>(run.Audit.Changed.size());
    f.Forbidden += static_cast<int>(run.Audit.Forbidden.size());
    f.LeftInTmp += static_cast<int>(run.Audit.LeftInTmp.size());
    f.Crashes += run.Raised.rfind("foreign:", 0) == 0 ? 1 : 0;
}

} // namespace reliability

// No default label, so compilers can warn about an unhandled enumerator; a value outside the list
// prints "?".
std::ostream& operator<<(std::ostream& out, TPackageResult result)
{
    switch (result) {
    case TPackageResult::Done:
        return out << "Done";
    case TPackageResult::ComponentMissing:
        return out << "ComponentMissing";
    case TPackageResult::Failed:
        return out << "Failed";
    case TPackageResult::Damaged:
        return out << "Damaged";
    case TPackageResult::Unreadable:
        return out << "Unreadable";
    case TPackageResult::Canceled:
        return out << "Canceled";
    case TPackageResult::Incomplete:
        return out << "Incomplete";
    }
    return out << "?";
}
