// fuzz_shrink.cpp -- fuzz target: the Shrink decoder over arbitrary streams and declared sizes.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::RunLegacyDecoder(1, data, size);
    return 0;
}
