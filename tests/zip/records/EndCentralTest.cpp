// EndCentralTest.cpp -- finding and writing the end of the central directory and its zip64 records.
#include "zip/records/TEndCentral.h"

#include <gtest/gtest.h>

#include "RecordBytes.h"
#include "zip/records/ZipExceptions.h"

using platform::TMemoryStream;
using record_test::Bytes;
using record_test::Le;

namespace {

// Copies by length, so the zero bytes in the records survive.
TMemoryStream StreamOf(const std::string& bytes)
{
    return TMemoryStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Some leading bytes, then an end record written by the class.
std::string Archive(TEndCentral& end, size_t leading = 100)
{
    // The filler moves the record away from offset 0, so that an offset written or found relative
    // to the wrong place shows up.
    TMemoryStream s;
    const std::string filler(leading, 'x');
    s.Write(filler.data(), filler.size());
    end.SaveToStream(s);
    return Bytes(s);
}

} // namespace

TEST(EndCentral, FoundBehindTheLongestComment)
{
    TEndCentral written;
    written.set_num_entries_this_disk(3);
    written.set_num_entries(3);
    written.set_size_central(150);
    written.set_offset_central(1000);
    // 0xFFFF is the most that the two-byte length field can announce, so the record starts as far
    // from the end of the file as it can.
    written.SetZipComment(std::string(0xFFFF, 'c'));
    const std::string bytes = Archive(written, 2000);
    ASSERT_EQ(bytes.size(), 2000u + 22 + 0xFFFF);

    TMemoryStream s = StreamOf(bytes);
    TEndCentral read;
    ASSERT_TRUE(read.ReadFromStream(s));
    EXPECT_EQ(read.num_entries(), 3u);
    EXPECT_EQ(read.size_central(), 150u);
    EXPECT_EQ(read.offset_central(), 1000u);
    EXPECT_EQ(read.zip_comment_length(), 0xFFFFu);
    // 2000 filler bytes and the 22 fixed bytes of the record come before the comment.
    EXPECT_EQ(read.ZipCommentPos(), 2022);
    EXPECT_EQ(read.EndCentralSize(), 22u + 0xFFFF);
    EXPECT_EQ(read.ZipComment(), std::string(0xFFFF, 'c'));
}

TEST(EndCentral, RecordBeyondTheSearchWindowIsNotFound)
{
    TEndCentral written;
    // The file is 22 + 65536 = 65558 bytes long. A search that allows for the longest comment goes
    // back 22 + 65535 bytes, to offset 1, and so just misses the record at 0.
    const std::string bytes = Archive(written, 0) + std::string(0xFFFF + 1, 'z');
    TMemoryStream s = StreamOf(bytes);
    TEndCentral read;
    EXPECT_FALSE(read.ReadFromStream(s));
}

TEST(EndCentral, EmptyFileIsAnArchiveWithoutEntriesAndShortFileIsNot)
{
    TMemoryStream empty;
    TEndCentral read;
    EXPECT_TRUE(read.ReadFromStream(empty));
    EXPECT_EQ(read.num_entries(), 0u);
    // Four signature bytes and 17 more make 21, one short of the fixed record; the explicit length
    // 4 keeps the literal's end out of the count. The same reader is used again, so a refusal must
    // not spoil the next read.
    TMemoryStream shortFile = StreamOf(std::string("PK\x05\x06", 4) + std::string(17, '\0'));
    EXPECT_FALSE(read.ReadFromStream(shortFile));
    TMemoryStream exact = StreamOf(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(read.ReadFromStream(exact));
}

TEST(EndCentral, CountsAbove65534WriteZip64RecordsThatReadBackThroughTheLocator)
{
    TEndCentral written;
    // 65535 is 0xFFFF, the marker for "see the zip64 record", so this count can no longer stand in
    // the two-byte field itself.
    written.set_num_entries_this_disk(65535);
    written.set_num_entries(65535);
    written.set_size_central(3000000);
    written.set_offset_central(0x100000010);
    const std::string b = Archive(written, 100);
    // Filler, zip64 end record, locator and end record follow each other in this order, which
    // fixes all offsets below: 100, 156 and 176.
    ASSERT_EQ(b.size(), 100u + 56 + 20 + 22);
    // zip64 end record
    EXPECT_EQ(Le(b, 100, 4), 0x06064B50u);
    // The size field leaves out the signature and itself: 56 - 4 - 8 = 44.
    EXPECT_EQ(Le(b, 104, 8), 44u);
    EXPECT_EQ(Le(b, 112, 2), 45u);
    EXPECT_EQ(Le(b, 114, 2), 45u);
    EXPECT_EQ(Le(b, 116, 4), 0u);
    EXPECT_EQ(Le(b, 120, 4), 0u);
    EXPECT_EQ(Le(b, 124, 8), 65535u);
    EXPECT_EQ(Le(b, 132, 8), 65535u);
    EXPECT_EQ(Le(b, 140, 8), 3000000u);
    EXPECT_EQ(Le(b, 148, 8), 0x100000010u);
    // locator
    EXPECT_EQ(Le(b, 156, 4), 0x07064B50u);
    EXPECT_EQ(Le(b, 160, 4), 0u);
    // The locator points at the start of the zip64 end record, right behind the filler.
    EXPECT_EQ(Le(b, 164, 8), 100u);
    EXPECT_EQ(Le(b, 172, 4), 1u);
    // end record with its markers
    EXPECT_EQ(Le(b, 176, 4), 0x06054B50u);
    EXPECT_EQ(Le(b, 184, 2), 0xFFFFu);
    EXPECT_EQ(Le(b, 186, 2), 0xFFFFu);
    // This size fits in four bytes, so it is written plainly; markers replace only the values that
    // do not fit.
    EXPECT_EQ(Le(b, 188, 4), 3000000u);
    EXPECT_EQ(Le(b, 192, 4), 0xFFFFFFFFu);

    TMemoryStream s = StreamOf(b);
    TEndCentral read;
    ASSERT_TRUE(read.ReadFromStream(s));
    EXPECT_EQ(read.num_entries(), 65535u);
    EXPECT_EQ(read.num_entries_this_disk(), 65535u);
    // The end record holds just 0xFFFFFFFF here, so the value must have come from the zip64
    // record.
    EXPECT_EQ(read.offset_central(), 0x100000010u);
    EXPECT_EQ(read.offset_zip64_end_central(), 100u);
    EXPECT_EQ(read.num_disks(), 1u);
}

TEST(EndCentral, Zip64RecordsAreDroppedWhenNoValueNeedsThem)
{
    TEndCentral end;
    end.set_num_entries(65534);
    EXPECT_EQ(end.Zip64EndOfCentral(), nullptr);
    end.set_num_entries(70000);
    ASSERT_NE(end.Zip64EndOfCentral(), nullptr);
    end.set_num_entries(2);
    const std::string b = Archive(end, 0);
    EXPECT_EQ(b.size(), 22u);
    // Looked at after saving, which must leave neither record behind once the count has fallen
    // from 70000 to 2.
    EXPECT_EQ(end.Zip64EndOfCentral(), nullptr);
    EXPECT_EQ(end.Zip64Locator(), nullptr);
}

TEST(EndCentral, AssignKeepsValuesBehindMarkersButNotModified)
{
    TEndCentral source;
    source.set_num_entries(70000);
    source.SetZipComment("hello");
    source.SetModified(true);
    TEndCentral copy;
    copy.Assign(source);
    // 70000 does not fit in two bytes, so a copy of the plain end record alone would lose it.
    EXPECT_EQ(copy.num_entries(), 70000u);
    EXPECT_EQ(copy.ZipComment(), "hello");
    EXPECT_FALSE(copy.Modified());
    copy.Clear();
    EXPECT_EQ(copy.zip_comment_length(), 0u);
    EXPECT_EQ(copy.ZipComment(), "");
}

TEST(EndCentral, AnnouncedCommentThatIsNotHeldIsNotAnnounced)
{
    TEndCentral end;
    end.set_zip_comment_length(10); // as read from an archive whose comment was never fetched
    const std::string b = Archive(end, 0);
    ASSERT_EQ(b.size(), 22u);
    // The comment length sits at offset 20. A 10 here would promise bytes that do not follow the
    // record.
    EXPECT_EQ(Le(b, 20, 2), 0u);
}

TEST(EndCentral, FullDiskIsReported)
{
    platform::TFileStream full("/dev/full", platform::fmOpenWrite);
    TEndCentral end;
    // Every write to /dev/full fails for lack of space. The error has to leave SaveToStream
    // itself, so output still held in a buffer must be pushed out before it returns.
    EXPECT_THROW(end.SaveToStream(full), ENotEnoughRoom);
}
