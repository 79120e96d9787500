// LegacyExtractRunTest.cpp -- the run's data path as the decoders rely on it: chunked input bounded by the
// compressed size, the declared-size guard of FlushOutput, and the out-of-memory message.
#include "platform/UserInterface.h"
#include "support/RecordingUserInterface.h"
#include "support/TestSupport.h"
#include "zip/reader/LegacyTestArchive.h"
#include "zip/records/ZipExceptions.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace legacy_test;

namespace {

// Drives an extraction run by hand, without any decoder, to pin down what decoders may rely on. A
// recording source shows which chunk sizes the run asks for while input is drawn byte by byte.
// Bytes put into the run reach the sink only through FlushOutput, which checks the declared size
// first. Both data tests call StartEntry before anything else, since it binds the entry's sizes,
// the source and the sink.
class TChunkRecorder : public TStringSource
{
public:
    using TStringSource::TStringSource;
    size_t Read(uint8_t* into, size_t count) override
    {
        Asked.push_back(count);
        return TStringSource::Read(into, count);
    }
    // Requested sizes in call order, not the sizes delivered, so a request past the entry's data
    // would show up here.
    std::vector<size_t> Asked;
};

TEST(LegacyExtractRunTest, ReadsTheCompressedSizeInChunksThenAnswersTheEnd)
{
    const std::string archiveBytes = RandomBytes(70000 + 50, 3); // more bytes follow the entry's data
    TChunkRecorder source(archiveBytes);
    TNullSink sink;
    TExtractRun run;
    TExtractEntry entry;
    entry.compressed_size = 70000;
    run.StartEntry(entry, source, sink);
    std::string got;
    for (int b; (b = run.ReadInputByte()) != TExtractRun::EndOfData;) {
        got.push_back(static_cast<char>(b));
    }
    EXPECT_TRUE(got == archiveBytes.substr(0, 70000));
    // 70000 is two full chunks of 32768 plus 4464, so the 50 bytes behind the entry are not
    // requested.
    EXPECT_EQ(source.Asked, (std::vector<size_t>{32768, 32768, 4464}));
    for (int i = 1; i < 64; ++i) { // the loop's last read was the first end answer
        EXPECT_EQ(run.ReadInputByte(), TExtractRun::EndOfData);
    }
    // The loop's last read and these 63 make 64 end answers, which are still tolerated; the 65th
    // sets the overrun flag. None of them asks the source again.
    EXPECT_FALSE(run.InputOverrun());
    EXPECT_EQ(run.ReadInputByte(), TExtractRun::EndOfData);
    EXPECT_TRUE(run.InputOverrun());
    EXPECT_EQ(source.Asked.size(), 3u);
}

TEST(LegacyExtractRunTest, FlushOutputNeverPassesTheDeclaredSize)
{
    const std::string data = "0123456789A";
    TStringSource source(data);
    TMemorySink sink;
    TExtractRun run;
    TExtractEntry entry;
    entry.uncompressed_size = 10;
    run.StartEntry(entry, source, sink);
    run.PutBytes(reinterpret_cast<const uint8_t*>(data.data()), 10);
    run.FlushOutput();
    EXPECT_EQ(run.Crc(), Crc32Of(data.substr(0, 10)));
    run.PutByte('A');
    try {
        run.FlushOutput();
        FAIL() << "no exception";
    } catch (const EBiggerThanUncompressed& error) {
        EXPECT_STREQ(error.what(), "File is larger than uncompressed size!");
    }
    EXPECT_EQ(sink.Data, data.substr(0, 10));
    EXPECT_EQ(run.Written(), 10u);
    // The eleventh byte is dropped from the buffer although the flush threw, and neither the sink
    // nor the written count includes it.
    EXPECT_EQ(run.OutCount(), 0u);
}

TEST(LegacyExtractRunTest, OutOfMemoryGoesThroughTheOneMessageDoor)
{
    TExtractRun run;
    platform::TRecordingUserInterface ui;
    {
        platform::TScopedUserInterface use(ui);
        run.ShowOutOfMemory();
    }
    ASSERT_EQ(ui.Shown.size(), 1u);
    EXPECT_EQ(ui.Shown[0].Text, "*** inflate out of memory ***");
    EXPECT_EQ(ui.Shown[0].Caption, "Error");
    EXPECT_EQ(ui.Shown[0].Flags, platform::MB_OK);

    int seenId = 0;
    // Once a handler is set, the message goes to it with its id and no longer reaches the user
    // interface.
    run.SetMessageHandler([&](int id, const std::string&, const std::string&, int) {
        seenId = id;
        return platform::IDOK;
    });
    run.ShowOutOfMemory();
    EXPECT_EQ(seenId, 193);
    EXPECT_EQ(ui.Shown.size(), 1u);
}

} // namespace
