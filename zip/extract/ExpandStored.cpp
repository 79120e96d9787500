// ExpandStored.cpp -- copies a stored entry through the run's output buffer.
#include "zip/extract/ModernDecoders.h"

#include "zip/records/ZipExceptions.h"

#include <algorithm>

// Moves the entry in pieces of at most ChunkSize, reading each directly into the output buffer and
// flushing it before the next read, which overwrites the same bytes.
void ExpandStored(TExtractRun& run, TExtractSource& source)
{
    uint64_t left = run.Entry().compressed_size;
    while (left > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(TExtractRun::ChunkSize, left));
        left -= piece;
        if (source.Read(run.OutputBuffer(), piece) < piece) {
            throw EFatalUnzipError(ztPrematureEnd);
        }
        run.SetOutCount(piece);
        run.FlushOutput();
    }
}
