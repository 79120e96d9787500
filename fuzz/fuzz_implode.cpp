// fuzz_implode.cpp -- fuzz target: the Implode decoder over arbitrary streams and declared sizes.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::RunLegacyDecoder(6, data, size);
    return 0;
}
