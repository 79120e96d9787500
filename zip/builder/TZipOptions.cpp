// TZipOptions.cpp -- the default number of deflate workers and the deflate behind them.
#include "zip/builder/TZipOptions.h"

#include "platform/FileStatus.h"
#include "platform/WorkerThreads.h"

TParallelDeflate DefaultParallelDeflate()
{
    TParallelDeflate settings;
    settings.Threads = platform::WorkerThreads(MaxDeflateThreads);
    return settings;
}

TDeflateEngine DefaultDeflateEngine()
{
    const std::optional<std::string> choice = platform::EnvironmentValue("LARKOT_DEFLATE");
    return choice && *choice == "zlib" ? TDeflateEngine::Zlib : TDeflateEngine::Libdeflate;
}
