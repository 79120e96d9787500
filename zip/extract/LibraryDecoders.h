// LibraryDecoders.h -- decoders for the methods that today's archivers add beside deflate: BZip2 (12),
// LZMA (14), Zstandard (93) and XZ (95), each through its Debian library, and Deflate64 (9).
#pragma once

#include "zip/extract/TExtractRun.h"

// Each reads the entry's compressed bytes through the run's input (ReadInputByte and the bytes
// behind it), hands the decoded bytes to the run's output by pieces and stops at the end of the
// stream; bytes after it are ignored. Damaged data raises EZCompressionError(Z_DATA_ERROR), a
// stream that still needs input after the compressed bytes are used up EZCompressionError(Z_BUF_ERROR),
// a decoder state that cannot be had (or would need more memory than any sound entry of its
// size) EZCompressionError(Z_MEM_ERROR). The run's own exceptions pass through.

// Method 12: one bzip2 stream ("BZh"), or several one after another.
void ExpandBzip2(TExtractRun& run);
// Method 14: the LZMA header of ZIP (version, the size of the properties, the five property
// bytes), then raw LZMA; general-purpose bit 1 says whether an end marker follows the data,
// else it ends at the declared size.
void ExpandLzma(TExtractRun& run);
// Method 93: one or more Zstandard frames.
void ExpandZstandard(TExtractRun& run);
// Method 95: one or more .xz streams.
void ExpandXz(TExtractRun& run);
// Method 9: Deflate64, decoded by the engine itself.
void ExpandDeflate64(TExtractRun& run);
