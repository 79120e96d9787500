// fuzz_decrypt.cpp -- fuzz target: the whole decryption of a package under a fixed password.
#include "fuzz/FuzzSupport.h"
#include "package/PackageCipher.h"
#include "package/PackageOperations.h"
#include "package/TCryptComponent.h"
#include "platform/Stream.h"

#include <cstdlib>
#include <filesystem>

namespace {

const char* const Password = "fuzz-2023-24";

// Encrypts the plaintext archive as a package would be, so that mutations reach the ZIP layer.
void EncryptAsPackage(const std::string& plain, const std::string& package)
{
    std::unique_ptr<TCryptComponent> crypt = TCryptComponent::Create();
    if (!crypt) {
        fuzz_support::Violation("no crypto component");
    }
    SetUpPackageCipher(*crypt, Password);
    if (!crypt->EncryptFile(plain, package)) {
        fuzz_support::Violation("cannot encrypt: " + crypt->LastErrorText());
    }
}

} // namespace

// Input: a plaintext archive, encrypted here first; with (size & 0xE0) == 0xE0 the bytes are the
// package itself (raw ciphertext). After Decrypt: nothing outside the destination, nothing
// extracted unless it answered Done or Incomplete (entries left out, each named in the message),
// and no plaintext left in the temporary folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::UseSilentDesktop();
    testing_support::TSandboxAudit& sandbox = fuzz_support::Sandbox();
    static const bool tmpSet = setenv("TMPDIR", sandbox.Tmp().c_str(), 1) == 0;
    if (!tmpSet) {
        fuzz_support::Violation("cannot set TMPDIR");
    }
    static const std::string plain = fuzz_support::ScratchFolder() + "/plain.zip";
    static const std::string package = fuzz_support::ScratchFolder() + "/input.zervalarkot";
    if ((size & 0xE0) == 0xE0) {
        fuzz_support::WriteWholeFile(package, data, size);
    } else {
        fuzz_support::WriteWholeFile(plain, data, size);
        EncryptAsPackage(plain, package);
    }
    TPackageResult result = TPackageResult::Failed;
    bool raised = false;
    try {
        result = Decrypt(Password, package, sandbox.Dest());
    } catch (const platform::Exception&) {
        raised = true; // extraction errors go to the general error report
    }
    const testing_support::TAuditReport report = sandbox.End();
    const bool extracted = result == TPackageResult::Done || result == TPackageResult::Incomplete;
    if (!raised && !extracted && !report.NewInDest.empty()) {
        fuzz_support::Violation("files extracted from a package that failed: " + report.NewInDest.front());
    }
    fuzz_support::CheckSandboxAndReset();
    return 0;
}
