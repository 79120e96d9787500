// TBuildHooks.h -- what the writing of a new archive asks of the writer it works for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/builder/TWrittenData.h"

class TZipHeaderInfo;

struct TBuildHooks
{
    std::function<std::unique_ptr<TZipHeaderInfo>()> CreateEntry;          // every new entry comes from here
    std::function<void()> CheckCancel;                                     // after each write; may raise
    std::function<void(const std::string& path)> ChangedWhileRead;         // the file changed while read
    std::function<void(const std::string& name, uint64_t bytes)> Progress; // source bytes taken
    std::function<void(uint64_t bytes)> Settled;               // the archive's first bytes are final; may be empty
    std::function<void(const TWrittenData& data)> DataWritten; // an entry's data is written; may be empty
};
