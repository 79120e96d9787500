// TEndCentral.cpp -- finding, reading and writing the end of the central directory.
#include "zip/records/TEndCentral.h"

#include <algorithm>
#include <vector>

#include "zip/records/Zip64Value.h"
#include "zip/records/ZipExceptions.h"

namespace {

// Finds the end-of-central-directory record by scanning back from the end of an archive, holds it
// together with its optional zip64 record and locator, and writes them back. Counts, disks, sizes
// and offsets pass through WideValue and SetWideValue: the 16- or 32-bit field in Fecrec holds the
// number or a marker that sends readers to FZip64EOC. Reading fills Fecrec, the comment and then
// the zip64 pair. Saving settles whether the pair is still needed, so set the fields before
// SaveToStream and have the stream at the place where the records belong.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<uint32_t>(bytes[at + 2]) << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

} // namespace

TEndCentral::TEndCentral() { Clear(); }

TEndCentral::~TEndCentral() = default;

void TEndCentral::Clear()
{
    Fecrec = TEndOfCentral();
    FZipComment.clear();
    FZipCommentPos = 0;
    FModified = false;
}

void TEndCentral::Assign(const TPersistent& source)
{
    // Another class gets its chance through the base, which calls source.AssignTo(*this); that
    // raises EConvertError unless the source's class overrides it.
    if (const auto* end = dynamic_cast<const TEndCentral*>(&source)) {
        CopyFrom(*end);
        return;
    }
    TPersistent::Assign(source);
}

void TEndCentral::AssignTo(TPersistent& dest) const
{
    if (auto* end = dynamic_cast<TEndCentral*>(&dest)) {
        end->CopyFrom(*this);
        return;
    }
    TPersistent::AssignTo(dest);
}

void TEndCentral::CopyFrom(const TEndCentral& source)
{
    if (&source == this) {
        return;
    }
    Fecrec = source.Fecrec;
    if (source.Fecrec.zip_comment_length != 0 && !source.FZipComment.empty()) {
        FZipComment = source.FZipComment;
        // The length follows the bytes copied, not the source's field: a source announcing 20
        // bytes but holding 12, as after reading a cut-off file, gives 12 here.
        Fecrec.zip_comment_length = static_cast<uint16_t>(FZipComment.size());
    }
    FZipCommentPos = source.FZipCommentPos;
    // The held record may carry markers; without the zip64 values behind them the copy would
    // answer 0xFFFF entries for an archive with 70000.
    if (source.FZip64EOC) {
        // A copy of its own, since each object owns its records and SaveToStream may free them.
        FZip64EOC = std::make_unique<TZip64EndOfCentral>(*source.FZip64EOC);
    }
    if (source.FZip64EOCL) {
        FZip64EOCL = std::make_unique<TZip64EndOfCentralLocator>(*source.FZip64EOCL);
    }
}

// Creates the record on first use. SaveToStream and CopyFrom can free or replace it, so keep no
// reference or pointer to it across those calls.
TZip64EndOfCentral& TEndCentral::Zip64EOC()
{
    if (!FZip64EOC) {
        FZip64EOC = std::make_unique<TZip64EndOfCentral>();
    }
    return *FZip64EOC;
}

TZip64EndOfCentralLocator& TEndCentral::Zip64EOCL()
{
    if (!FZip64EOCL) {
        FZip64EOCL = std::make_unique<TZip64EndOfCentralLocator>();
    }
    return *FZip64EOCL;
}

uint32_t TEndCentral::this_disk() const
{
    return static_cast<uint32_t>(WideValue(Fecrec.this_disk, Zip64Marker16, FZip64EOC, &TZip64EndOfCentral::this_disk));
}

void TEndCentral::set_this_disk(uint32_t value)
{
    SetWideValue(Fecrec.this_disk, Zip64Marker16, value, FZip64EOC, &TZip64EndOfCentral::this_disk);
}

uint32_t TEndCentral::start_central_disk() const
{
    return static_cast<uint32_t>(
        WideValue(Fecrec.start_central_disk, Zip64Marker16, FZip64EOC, &TZip64EndOfCentral::start_central_disk));
}

void TEndCentral::set_start_central_disk(uint32_t value)
{
    SetWideValue(Fecrec.start_central_disk, Zip64Marker16, value, FZip64EOC, &TZip64EndOfCentral::start_central_disk);
}

uint32_t TEndCentral::num_entries_this_disk() const
{
    return static_cast<uint32_t>(
        WideValue(Fecrec.num_entries_this_disk, Zip64Marker16, FZip64EOC, &TZip64EndOfCentral::num_entries_this_disk));
}

void TEndCentral::set_num_entries_this_disk(uint32_t value)
{
    SetWideValue(Fecrec.num_entries_this_disk, Zip64Marker16, value, FZip64EOC,
                 &TZip64EndOfCentral::num_entries_this_disk);
}

uint64_t TEndCentral::num_entries() const
{
    return WideValue(Fecrec.num_entries, Zip64Marker16, FZip64EOC, &TZip64EndOfCentral::num_entries);
}

void TEndCentral::set_num_entries(uint64_t value)
{
    // With 70000 the held field becomes 0xFFFF and the zip64 record takes 70000. 65534 stays in
    // the held field, but 65535 goes to the zip64 record too, because it equals the marker.
    SetWideValue(Fecrec.num_entries, Zip64Marker16, value, FZip64EOC, &TZip64EndOfCentral::num_entries);
}

uint64_t TEndCentral::size_central() const
{
    return WideValue(Fecrec.size_central, Zip64Marker32, FZip64EOC, &TZip64EndOfCentral::size_central);
}

void TEndCentral::set_size_central(uint64_t value)
{
    SetWideValue(Fecrec.size_central, Zip64Marker32, value, FZip64EOC, &TZip64EndOfCentral::size_central);
}

uint64_t TEndCentral::offset_central() const
{
    return WideValue(Fecrec.offset_central, Zip64Marker32, FZip64EOC, &TZip64EndOfCentral::offset_central);
}

void TEndCentral::set_offset_central(uint64_t value)
{
    SetWideValue(Fecrec.offset_central, Zip64Marker32, value, FZip64EOC, &TZip64EndOfCentral::offset_central);
}

void TEndCentral::SetZipComment(const std::string& value)
{
    // Cut before the length is taken, so that the cast to 16 bits cannot wrap: 70000 bytes become
    // 65535, not 4464.
    FZipComment = value.substr(0, 0xFFFF);
    Fecrec.zip_comment_length = static_cast<uint16_t>(FZipComment.size());
}

uint32_t TEndCentral::num_disk_start_zip64_end_central() const
{
    return FZip64EOCL ? FZip64EOCL->num_disk_start_zip64_end_central : 0;
}

// Creating the locator does not by itself get it written: SaveToStream looks for the zip64 end
// record, and then sets all three locator values anew.
void TEndCentral::set_num_disk_start_zip64_end_central(uint32_t value)
{
    Zip64EOCL().num_disk_start_zip64_end_central = value;
}

uint64_t TEndCentral::offset_zip64_end_central() const { return FZip64EOCL ? FZip64EOCL->offset_zip64_end_central : 0; }

void TEndCentral::set_offset_zip64_end_central(uint64_t value) { Zip64EOCL().offset_zip64_end_central = value; }

uint32_t TEndCentral::num_disks() const { return FZip64EOCL ? FZip64EOCL->num_disks : 0; }

void TEndCentral::set_num_disks(uint32_t value) { Zip64EOCL().num_disks = value; }

bool TEndCentral::ReadFromStream(platform::TStream& s)
{
    const int64_t n = s.GetSize();
    if (n < static_cast<int64_t>(EndOfCentralSize)) {
        // An empty archive succeeds without touching the held values, so they stay as they were
        // before the call.
        return n == 0;
    }
    const size_t w = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(MaxEndOfCentralSize), n));
    s.Seek(n - static_cast<int64_t>(w), platform::soBeginning);
    std::vector<uint8_t> tail(w);
    if (s.Read(tail.data(), w) != w) {
        return false;
    }
    // The last place where a whole record fits. In a 100-byte file with a 10-byte comment the scan
    // starts at 78 and finds the record at 68, which puts ZipCommentPos at 90.
    size_t i = w - EndOfCentralSize;
    while (U32At(tail, i) != EndOfCentralSignature) {
        // Tested before the decrement, because i is unsigned and would wrap past zero.
        if (i == 0) {
            return false;
        }
        --i;
    }
    TByteReader in(tail.data() + i, EndOfCentralSize);
    TEndOfCentral rec;
    ReadRecord(in, rec);
    Fecrec = rec;
    FZipCommentPos = n - static_cast<int64_t>(w) + static_cast<int64_t>(i + EndOfCentralSize);
    // The comment as far as the file holds it.
    const size_t commentAt = i + EndOfCentralSize;
    // Only the text is shortened here; zip_comment_length keeps the announced count even when the
    // file ends sooner.
    FZipComment.assign(reinterpret_cast<const char*>(tail.data()) + commentAt,
                       std::min<size_t>(rec.zip_comment_length, w - commentAt));

    // The locator stands directly before the end record. The size test comes first, as the
    // subtraction would otherwise wrap.
    if (i >= Zip64EndOfCentralLocatorSize &&
        U32At(tail, i - Zip64EndOfCentralLocatorSize) == Zip64EndOfCentralLocatorSignature) {
        TByteReader locatorIn(tail.data() + i - Zip64EndOfCentralLocatorSize, Zip64EndOfCentralLocatorSize);
        ReadRecord(locatorIn, Zip64EOCL());
        s.Seek(static_cast<int64_t>(FZip64EOCL->offset_zip64_end_central), platform::soBeginning);
        uint8_t record[Zip64EndOfCentralSize] = {};
        s.Read(record, sizeof record);
        TByteReader recordIn(record, sizeof record);
        ReadRecord(recordIn, Zip64EOC());
    }
    return true;
}

void TEndCentral::SaveToStream(platform::TStream& s)
{
    std::vector<uint8_t> bytes;
    TByteWriter out(bytes);
    if (FZip64EOC) {
        TZip64EndOfCentralLocator& locator = Zip64EOCL();
        // The zip64 record is the first thing in the buffer, so the stream's present position is
        // its offset. This has to be taken before the write at the end.
        locator.offset_zip64_end_central = static_cast<uint64_t>(s.Position());
        locator.num_disk_start_zip64_end_central = Fecrec.this_disk;
        // Disks count from 0, so an archive on disk 0 has one disk.
        locator.num_disks = static_cast<uint32_t>(Fecrec.this_disk) + 1;
        bool needed = false;
        // A marker means the wide value is already in place and must be kept; any other held value
        // is copied over it. With 70000 entries and a directory of 5000000 bytes, the count forces
        // the zip64 record and the size is filled in from Fecrec, so all six fields are right. The
        // wide parameter is auto because the targets differ in type.
        auto check16 = [&needed](uint16_t held, auto& wide) {
            if (held == Zip64Marker16) {
                needed = true;
            } else {
                wide = held;
            }
        };
        auto check32 = [&needed](uint32_t held, uint64_t& wide) {
            if (held == Zip64Marker32) {
                needed = true;
            } else {
                wide = held;
            }
        };
        check16(Fecrec.start_central_disk, FZip64EOC->start_central_disk);
        check16(Fecrec.this_disk, FZip64EOC->this_disk);
        check16(Fecrec.num_entries_this_disk, FZip64EOC->num_entries_this_disk);
        check16(Fecrec.num_entries, FZip64EOC->num_entries);
        check32(Fecrec.size_central, FZip64EOC->size_central);
        check32(Fecrec.offset_central, FZip64EOC->offset_central);
        if (needed) {
            WriteRecord(out, *FZip64EOC);
            WriteRecord(out, locator);
        } else {
            // No field carries a marker, so the plain record says everything. Both objects go, and
            // the getters answer from Fecrec alone.
            FZip64EOC.reset();
            FZip64EOCL.reset();
        }
    }
    // Only comment bytes that are there are announced, so the record never points past the end
    // of the file.
    TEndOfCentral rec = Fecrec;
    // The length can be set apart from the text: a length of 3 with 10 bytes held writes 3, a
    // length of 10 with 4 bytes writes 4. The correction is made in the local copy, so Fecrec
    // keeps its own length.
    const std::string comment = rec.zip_comment_length != 0 ? FZipComment.substr(0, rec.zip_comment_length) : "";
    rec.zip_comment_length = static_cast<uint16_t>(comment.size());
    WriteRecord(out, rec);
    out.Bytes(comment);
    // All records go out in one write after the buffer is complete; when it falls short, part of
    // them may already be in the stream.
    if (s.Write(bytes.data(), bytes.size()) != bytes.size()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}
