// fuzz_reduce.cpp -- fuzz target: the Reduce decoder over arbitrary streams and declared sizes.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::RunLegacyDecoder(2, data, size);
    return 0;
}
