// OperationProgress.cpp -- the whole operation's percentage from the bytes of its stages.
#include "package/OperationProgress.h"

#include "platform/Numbers.h"

#include <algorithm>

void TOperationProgress::SetTotal(uint64_t total)
{
    FTotal = total;
    Report(false);
}

void TOperationProgress::SetDone(uint64_t done)
{
    FDone = done;
    Report(false);
}

void TOperationProgress::Advance(const std::string& fileName, uint64_t bytes)
{
    const bool fileChanged = fileName != FFileName;
    if (fileChanged) {
        FFileName = fileName;
    }
    FDone += bytes;
    Report(fileChanged);
}

void TOperationProgress::Finish()
{
    FDone = std::max(FDone, FTotal);
    if (FPercent < 100) {
        FPercent = 100;
        if (OnChange) {
            OnChange(FPercent, FFileName);
        }
    }
}

void TOperationProgress::Report(bool fileChanged)
{
    // 99 at most until Finish: the last stage's end is the operation's end.
    const int percent =
        FTotal == 0 ? 0 : std::min(99, platform::PercentOf(static_cast<int64_t>(FDone), static_cast<int64_t>(FTotal)));
    if (percent > FPercent || fileChanged) {
        FPercent = std::max(percent, FPercent);
        if (OnChange) {
            OnChange(FPercent, FFileName);
        }
    }
}
