// FuzzSupport.h -- what the fuzz targets share: a private scratch folder, file helpers, a silent
// desktop, and the sandbox check that every extracting target runs after each input.
#pragma once

#include "support/SandboxAudit.h"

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

} // namespace fuzz_support

// The libFuzzer entry point that every target defines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
