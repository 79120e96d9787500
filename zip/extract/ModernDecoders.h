// ModernDecoders.h -- the decoders of stored (0) and deflated (8) entries, on the same data path as the legacy ones.
#pragma once

#include "zip/extract/TExtractRun.h"

// Method 0: copies the entry's compressed bytes from the source, by pieces of at most 32768 bytes, straight
// through the run's output buffer. Follows the compressed size; the run's size guard and the CRC catch a
// stored entry whose two sizes differ. A source that ends early raises EFatalUnzipError.
void ExpandStored(TExtractRun& run, TExtractSource& source);

// Method 8: raw inflate (window bits -15) of the bytes that run.ReadInputByte() hands out. Raises
// EZCompressionError when zlib reports an error, including a stream that still needs input after the
// compressed bytes are used up; bytes left over after the stream end are ignored.
// The inflate backend is chosen at configure time (LARKOT_INFLATE), and an ISA-L build runs zlib when
// the environment variable LARKOT_INFLATE is "zlib"; both give the same verdicts and exceptions on
// every stream. The zlib one is always built, the ISA-L one when the library was found.
void ExpandDeflated(TExtractRun& run);
// True when ExpandDeflated runs ISA-L, which decodes some damaged streams that zlib refuses (a code set
// that does not fill its tree); the extractor asks zlib for the verdict on an entry that fails its check.
bool ExpandDeflatedTakesIncompleteCodes();
void ExpandDeflatedWithZlib(TExtractRun& run);
#ifdef LARKOT_HAVE_ISAL
void ExpandDeflatedWithIsal(TExtractRun& run);
#endif
