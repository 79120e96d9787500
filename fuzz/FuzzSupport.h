// FuzzSupport.h -- what the fuzz targets share: a private scratch folder, file helpers, a silent
// desktop, and the sandbox check that every extracting target runs after each input.
#pragma once

#include "support/SandboxAudit.h"
#include "zip/extract/TExtractRun.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace fuzz_support {

// A folder of this process's own (on /dev/shm when it can be used, so that the one file write
// per input stays in memory), removed with everything in it when the process ends.
const std::string& ScratchFolder();

// Writes the bytes to path, replacing what was there; aborts when that fails.
void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size);

// Removes everything inside folder, but not folder itself. Links are removed, never followed.
void EmptyFolder(const std::string& folder);

// Reports a broken invariant and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Violation(const std::string& what);

// Installs, once, a desktop that answers every question with No and shows nothing.
void UseSilentDesktop();

// The sandbox of this process, created on first use with its listing taken.
testing_support::TSandboxAudit& Sandbox();
// Aborts unless the run left the sandbox clean (see TSandboxAudit), then removes what the run
// created in dest/ and tmp/, so that the listing taken at the start holds again.
void CheckSandboxAndReset();

// Compressed bytes for a decoder, straight from the fuzzer's buffer.
class TBytesSource : public TExtractSource
{
public:
    TBytesSource(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    size_t Read(uint8_t* into, size_t count) override;

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPosition = 0;
};

// Runs one legacy decoder over a stream laid out as
//   byte 0      method flags: Reduce factor - 1 in bits 0-1, Implode's flag bits in bits 1-2
//   bytes 1-3   the declared uncompressed size, little-endian (at most 16 MiB)
//   the rest    the compressed data
// and checks that the output never passes the declared size.
void RunLegacyDecoder(uint16_t method, const uint8_t* data, size_t size);

} // namespace fuzz_support

// The libFuzzer entry point that every target defines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
