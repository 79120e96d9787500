// LegacyDecoders.h -- decoders for the first-generation ZIP methods Shrink (1), Reduce (2-5) and Implode (6).
#pragma once

#include "zip/extract/TExtractRun.h"

// Each decoder reads the entry's compressed bytes through run.ReadInputByte(), hands every decoded byte in
// order to the run's output buffer and flushes it at its end. They raise nothing of their own: damaged data
// makes them stop early or produce bytes that the CRC verdict then rejects, and exceptions of the run's
// source and sink (premature end, more bytes than declared) pass through. The window buffer of the run is
// their work area; nothing they keep outlives the call.

// Method 1: dynamic LZW with partial clearing. Ends at the end of the compressed data.
void ExpandShrunk(TExtractRun& run);
// Methods 2 to 5: follower sets plus the 144-escaped match stage, factor = method - 1. Ends at the declared size.
void ExpandReduced(TExtractRun& run);
// Method 6: sliding dictionary with Shannon-Fano trees; flag bits 1 and 2 choose dictionary and literal tree.
void ExpandImploded(TExtractRun& run);
