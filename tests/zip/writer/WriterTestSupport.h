// WriterTestSupport.h -- writing test archives with TZip and checking them with the peer tools.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "zip/writer/TZip.h"

namespace writer_test {

// One central directory entry as Python's zipfile reads it.
struct TEntryDump
{
    std::string RawNameHex; // the stored name bytes
    std::string Name;       // decoded: UTF-8 when flagged, else CP850
    unsigned Flags = 0;
    unsigned Method = 0;
    uint64_t CompressedSize = 0;
    uint64_t Size = 0;
    uint32_t Crc = 0;
    uint32_t ExternalAttr = 0;
    unsigned MadeBy = 0;
    unsigned Needed = 0;
    std::string Sha256; // of the bytes Python extracts
};

// withDigests off leaves Sha256 empty and reads no entry data (for entries of gigabytes).
std::vector<TEntryDump> DumpEntries(const std::string& archive, bool withDigests = true);

// Zips the files with default settings changed by `configure`; answers Zip's result.
int ZipFiles(const std::string& archive, const std::vector<std::string>& files,
             const std::function<void(TZip&)>& configure = {});

// Runs an action at the first message pump, which the writer reaches after its first archive write:
// the way another program changes a file while it is being read.
class TPumpHook : public platform::TRecordingUserInterface
{
public:
    std::function<void()> OnFirstPump;
    bool PumpMessages() override
    {
        if (OnFirstPump) {
            auto action = std::move(OnFirstPump);
            OnFirstPump = nullptr;
            action();
        }
        return TRecordingUserInterface::PumpMessages();
    }
};

// Every peer (unzip, 7zz, Python) tests the archive and extracts exactly these names with these
// SHA-256 digests; failures are reported through gtest.
void ExpectPeersAccept(const std::string& archive, const std::map<std::string, std::string>& expected);

} // namespace writer_test
