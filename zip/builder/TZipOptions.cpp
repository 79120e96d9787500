// TZipOptions.cpp -- the default number of deflate workers.
#include "zip/builder/TZipOptions.h"

#include "platform/WorkerThreads.h"

TParallelDeflate DefaultParallelDeflate()
{
    TParallelDeflate settings;
    settings.Threads = platform::WorkerThreads(MaxDeflateThreads);
    return settings;
}
