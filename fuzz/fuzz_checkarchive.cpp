// fuzz_checkarchive.cpp -- fuzz target: reading and testing arbitrary bytes as an archive.
#include "fuzz/ArchiveInput.h"
#include "fuzz/FuzzSupport.h"
#include "zip/reader/TUnZip.h"

// Only the engine's own exceptions may leave the reader; anything else (bad_alloc, out_of_range,
// a sanitizer report) is a finding. A passed test promises at least one entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::UseSilentDesktop();
    static const std::string path = fuzz_support::ScratchFolder() + "/input.zip";
    const fuzz_support::TArchiveInput input(data, size);
    fuzz_support::WriteWholeFile(path, data, input.Size());
    TUnZip zip;
    if (input.Rebuild()) {
        zip.SetIncompleteZipMode(izAssumeBad);
    }
    zip.SetZipName(path);
    try {
        const bool passed = zip.CheckArchive();
        zip.ReadZip();
        if (passed && zip.Count() == 0) {
            fuzz_support::Violation("an archive without entries passed its test");
        }
        for (int i = 0; i < zip.Count(); ++i) {
            (void)zip.FullName(i);
            (void)zip.CompressMethodStr(i);
        }
    } catch (const platform::Exception&) {
        // EZipException, EZLibError, EListError and the stream errors all derive from it
    }
    return 0;
}
