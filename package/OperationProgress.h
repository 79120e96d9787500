// OperationProgress.h -- how far a package operation has come, and the user's request to stop it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// One per operation. The window reads it through OnChange and stops the operation with Cancel;
// the operation tells it the bytes of every stage (archive written, package encrypted or
// decrypted, archive tested, files extracted), so each stage weighs what it moves.
class TOperationProgress
{
public:
    // Told when the whole percentage rises or the current file changes; the percentage starts at
    // 0, never falls and ends at 100 on success.
    std::function<void(int percent, const std::string& fileName)> OnChange;

    // The request to stop; the operation ends at its next chunk and removes what it made.
    void Cancel() { FCancelRequested = true; }
    bool CancelRequested() const { return FCancelRequested; }

    // --- for the operations ---
    // The bytes all stages are expected to move. It may be set again once a stage knows better
    // (the archive's real size); the percentage shown still never falls.
    void SetTotal(uint64_t total);
    // The bytes done so far over all stages (a stage that ends sets its exact sum).
    void SetDone(uint64_t done);
    uint64_t Done() const { return FDone; }
    void Advance(const std::string& fileName, uint64_t bytes);
    void Finish();

private:
    void Report(bool fileChanged);

    uint64_t FTotal = 0;
    uint64_t FDone = 0;
    int FPercent = -1;
    std::string FFileName;
    bool FCancelRequested = false;
};
