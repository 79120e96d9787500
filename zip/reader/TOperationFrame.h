// TOperationFrame.h -- the frame of one reader or writer operation: Busy on, the operation mode and
// keep-open as the operation sets them, all three put back as they were when it ends, however it ends.
#pragma once

#include "zip/reader/TUnZip.h"

class TUnZip::TOperationFrame
{
public:
    explicit TOperationFrame(TUnZip& zip)
        : FZip(zip), FBusy(zip.FBusy), FMode(zip.FOperationMode), FKeepZipOpen(zip.FOptions.KeepZipOpen)
    {
        zip.FBusy = true;
    }
    TOperationFrame(TUnZip& zip, TOperationMode mode) : TOperationFrame(zip) { zip.FOperationMode = mode; }
    ~TOperationFrame()
    {
        FZip.FOptions.KeepZipOpen = FKeepZipOpen;
        FZip.FOperationMode = FMode;
        FZip.FBusy = FBusy;
    }
    TOperationFrame(const TOperationFrame&) = delete;
    TOperationFrame& operator=(const TOperationFrame&) = delete;

    // The archive stream stays open from step to step of the operation, whatever KeepZipOpen says.
    void KeepArchiveOpen() { FZip.FOptions.KeepZipOpen = true; }

private:
    TUnZip& FZip;
    const bool FBusy;
    const TOperationMode FMode;
    const bool FKeepZipOpen;
};
