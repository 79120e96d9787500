// fuzz_extract.cpp -- fuzz target: extracting arbitrary bytes as an archive into a watched sandbox.
#include "fuzz/ArchiveInput.h"
#include "fuzz/FuzzSupport.h"
#include "zip/reader/TUnZip.h"

// The archive is extracted whatever its test would say, so that the extractor meets damaged
// entries too. Afterwards nothing may exist outside the destination, no planted file or link
// may have changed, and the destination may hold new plain files only.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::UseSilentDesktop();
    testing_support::TSandboxAudit& sandbox = fuzz_support::Sandbox();
    static const std::string path = fuzz_support::ScratchFolder() + "/input.zip";
    const fuzz_support::TArchiveInput input(data, size);
    fuzz_support::WriteWholeFile(path, data, input.Size());
    {
        TUnZip zip;
        if (input.Rebuild()) {
            zip.SetIncompleteZipMode(izAssumeBad);
        }
        zip.SetZipName(path);
        zip.SetDestDir(sandbox.Dest());
        zip.SetDoAll(true);
        try {
            (void)zip.UnZip();
        } catch (const platform::Exception&) {
        }
    }
    fuzz_support::CheckSandboxAndReset();
    return 0;
}
