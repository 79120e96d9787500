// TArchiveDirectory.cpp -- reading the directory from the end record and the central directory (or
// rebuilding it from the local headers), the checks of its sizes, offsets and spans.
#include "zip/directory/TArchiveDirectory.h"

#include "zip/io/TLFNFileStream.h"
#include "zip/records/ByteCodec.h"
#include "zip/records/ZipExceptions.h"
#include "zip/records/ZipRecords.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

using platform::soBeginning;
using platform::soCurrent;

namespace {

uint64_t AddCapped(uint64_t a, uint64_t b)
{
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

} // namespace

TArchiveDirectory::TArchiveDirectory() = default;

void TArchiveDirectory::Sort(TZipSortMode mode)
{
    FView.Clear();
    FView.SetSortMode(mode);
    if (FEntries) {
        FView.ShowAll(*FEntries);
    }
}

void TArchiveDirectory::FreeEntries()
{
    FView.Clear();
    FEntries.reset();
}

void TArchiveDirectory::Forget(bool everything)
{
    FreeEntries();
    FEnd.Clear();
    FRebuilt = false;
    FStub = 0;
    FArchiveDate = 0;
    if (everything) {
        FNumDisks = 1;
        FMultiMode = mmNone;
    }
}

void TArchiveDirectory::StartEntries()
{
    FEntries = std::make_unique<TSortedZip>(dupError);
    FEntries->SetSortMode(ByNone);
}

void TArchiveDirectory::Adopt(std::unique_ptr<TSortedZip> entries, const TEndCentral& end, uint32_t archiveDate)
{
    FEnd.Assign(end);
    FreeEntries();
    FEntries = std::move(entries);
    FArchiveDate = archiveDate;
    FNumDisks = 1;
}

void TArchiveDirectory::Read(TLFNFileStream& archive, uint32_t archiveDate, const TDirectoryReading& reading)
{
    FArchiveDate = archiveDate;
    if (Count() > 0) {
        FreeEntries();
    }
    FDirectoryFault = false;
    ReadEndRecord(archive, reading);
    if (Count() == 0) {
        StartEntries();
    }
    FNumDisks = static_cast<int>(FEnd.this_disk()) + 1;
    ReadCentralHeaders(archive, reading);
    if (!FRebuilt && FEnd.num_entries() > 0 && DirectoryMismatch(archive)) {
        FDirectoryFault = true;
    }
}

void TArchiveDirectory::ReadEndRecord(TLFNFileStream& archive, const TDirectoryReading& reading)
{
    FStub = 0;
    const bool found = FEnd.ReadFromStream(archive) && FEnd.start_central_disk() <= FEnd.this_disk();
    if (found) {
        if (FEnd.this_disk() == 0) {
            FMultiMode = mmNone;
        } else if (FMultiMode == mmNone) {
            FMultiMode = mmBlocks; // no removable drives here; parts of a split archive are not read
        }
        FStub = FEnd.num_entries() > 0 ? StubInFront(archive, reading) : 0;
        if (FStub > 0) {
            FEnd.set_offset_central(FEnd.offset_central() + FStub);
        }
        if (FEnd.num_entries() > 0) {
            archive.Seek(static_cast<int64_t>(FEnd.offset_central()), soBeginning);
        }
        return;
    }
    switch (reading.IncompleteZipMode) {
    case izAssumeNotAZip:
        throw ENotAZipFile(ztNotAValidZip);
    case izAssumeMulti:
        throw EIncompleteZip(ztIncompleteZip);
    case izAssumeBad:
        if (!RecoverFromLocalHeaders(archive, reading)) {
            throw EBadZipFile(ztNotAValidZip);
        }
        break;
    }
}

// Each header is read once; the one retry is for a writer that announced an extra field in the
// previous header and then did not write it.
void TArchiveDirectory::ReadCentralHeaders(TLFNFileStream& archive, const TDirectoryReading& reading)
{
    uint64_t i = 0;
    uint16_t pending = 0;
    TZipHeaderInfo* previous = nullptr;
    while (i < FEnd.num_entries()) {
        reading.CheckCancel();
        std::unique_ptr<TZipHeaderInfo> entry = reading.CreateEntry();
        bool read = entry->ReadCentralFromStream(archive);
        if (!read && pending > 0 && previous) {
            previous->set_Cextra_field_length(0);
            archive.Seek(-static_cast<int64_t>(pending), soCurrent);
            previous = nullptr;
            read = entry->ReadCentralFromStream(archive);
        }
        pending = 0;

        if (read && FStub > 0) {
            entry->set_relative_offset(AddCapped(entry->relative_offset(), FStub));
        }
        if (read && !FRebuilt) {
            const int64_t skip = entry->Cextra_field_length() + entry->file_comment_length();
            TZipHeaderInfo* added = entry.get();
            try {
                FEntries->Add(std::move(entry));
            } catch (const std::exception&) {
                // Two central headers for one local header, for example (the entry is freed).
                if (RecoverFromLocalHeaders(archive, reading)) {
                    i = 0;
                    previous = nullptr;
                    continue;
                }
                throw EBadZipFile(ztNotAValidZip);
            }
            archive.Seek(skip, soCurrent);
            if (added->Cextra_field_length() > 0) {
                pending = added->Cextra_field_length();
                previous = added;
            }
            ++i;
        } else if (read) {
            MergeIntoRebuilt(archive, *entry, previous);
            ++i;
        } else {
            if (FRebuilt) {
                break; // what the rebuilding found, with what could be merged
            }
            // Headers that end where the directory's size says, before the count the end record
            // gives, mean a count that is wrong (a damaged header inside the directory is only
            // rebuilt). An offset that is merely wrong leaves the directory where its size says
            // (a program in front of the archive moves both).
            FDirectoryFault =
                i > 0 ? static_cast<uint64_t>(archive.Position()) - FEnd.offset_central() == FEnd.size_central()
                      : DirectoryOffsetWrong(archive, reading);
            if (FMultiMode != mmNone || !RecoverFromLocalHeaders(archive, reading)) {
                throw EBadZipFile(ztNotAValidZip);
            }
            i = 0;
            previous = nullptr;
        }
    }
}

bool TArchiveDirectory::MergeIntoRebuilt(TLFNFileStream& archive, const TZipHeaderInfo& central,
                                         TZipHeaderInfo*& previous)
{
    int index = 0;
    if (!FEntries->Search(&central, index)) {
        return false;
    }
    TZipHeaderInfo* rebuilt = FEntries->Items(index);
    const uint64_t offset = rebuilt->relative_offset();
    rebuilt->Assign(central);
    rebuilt->set_relative_offset(offset);
    previous = rebuilt;
    archive.Seek(central.Cextra_field_length() + central.file_comment_length(), soCurrent);
    return true;
}

// Headers beyond the count (a 16-bit count that wrapped), or a directory whose size or offset
// in the end record disagree with the headers read, would lose entries without a word. Nor
// does anything but the zip64 records stand between a directory that follows every entry and
// the end record: bytes there mean that size and offset do not describe the directory
// (unzip -t and 7zz t fail it). A directory in front of the entries (omni.ja) has them there.
bool TArchiveDirectory::DirectoryMismatch(TLFNFileStream& archive)
{
    const uint64_t end = static_cast<uint64_t>(archive.Position());
    uint8_t next[4] = {};
    const bool moreHeaders = archive.Read(next, sizeof next) == sizeof next &&
                             TByteReader(next, sizeof next).U32() == CentralFileHeaderSignature;
    bool entriesFollow = false;
    for (int k = 0; k < FEntries->Count() && !entriesFollow; ++k) {
        entriesFollow = FEntries->Items(k)->relative_offset() >= FEnd.offset_central();
    }
    const int64_t endRecord = FEnd.ZipCommentPos() - static_cast<int64_t>(EndOfCentralSize);
    const bool gapBeforeEndRecord = FMultiMode == mmNone && !FEnd.Zip64EndOfCentral() && !entriesFollow &&
                                    endRecord > 0 && static_cast<uint64_t>(endRecord) != end;
    return moreHeaders || gapBeforeEndRecord || end - FEnd.offset_central() != FEnd.size_central();
}

uint64_t TArchiveDirectory::StubInFront(TLFNFileStream& archive, const TDirectoryReading& reading)
{
    // Where the directory ends, the end record begins: its size gives where it starts. When the
    // end record's offset points elsewhere and a directory starts there instead, whose first
    // entry's local header is moved by the same amount, the archive was written without the
    // bytes in front of it (a self-extractor's program, cat stub archive.zip): every offset is
    // counted from the archive's own start.
    if (FEnd.Zip64EndOfCentral() || FEnd.size_central() == 0 || FMultiMode != mmNone) {
        return 0;
    }
    // Only an end record that ends the file: one found inside a comment belongs to something else.
    const int64_t size = archive.GetSize();
    if (FEnd.ZipCommentPos() + FEnd.zip_comment_length() != size) {
        return 0;
    }
    // Nor one that lies in the comment of an earlier end record that ends the file too (an archive
    // kept in another's comment): the outer archive is read as it always was.
    {
        const int64_t before = FEnd.ZipCommentPos() - static_cast<int64_t>(EndOfCentralSize);
        const int64_t from = std::max<int64_t>(0, before - 0xFFFF - static_cast<int64_t>(EndOfCentralSize));
        std::vector<uint8_t> window(static_cast<size_t>(before - from));
        archive.Seek(from, soBeginning);
        window.resize(archive.Read(window.data(), window.size()));
        for (size_t k = 0; k + EndOfCentralSize <= window.size(); ++k) {
            if (TByteReader(window.data() + k, 4).U32() != EndOfCentralSignature) {
                continue;
            }
            const uint16_t comment = TByteReader(window.data() + k + 20, 2).U16();
            if (from + static_cast<int64_t>(k + EndOfCentralSize) + comment == size) {
                return 0;
            }
        }
    }
    const int64_t endRecord = FEnd.ZipCommentPos() - static_cast<int64_t>(EndOfCentralSize);
    if (endRecord < 0 || static_cast<uint64_t>(endRecord) < FEnd.size_central()) {
        return 0;
    }
    const uint64_t start = static_cast<uint64_t>(endRecord) - FEnd.size_central();
    if (start <= FEnd.offset_central()) {
        return 0;
    }
    const uint64_t stub = start - FEnd.offset_central();
    auto signatureAt = [&archive](uint64_t at, uint32_t signature) {
        uint8_t bytes[4] = {};
        archive.Seek(static_cast<int64_t>(std::min<uint64_t>(at, INT64_MAX / 2)), soBeginning);
        return archive.Read(bytes, sizeof bytes) == sizeof bytes && TByteReader(bytes, sizeof bytes).U32() == signature;
    };
    if (signatureAt(FEnd.offset_central(), CentralFileHeaderSignature)) {
        return 0; // the directory is where the end record says
    }
    archive.Seek(static_cast<int64_t>(start), soBeginning);
    std::unique_ptr<TZipHeaderInfo> first = reading.CreateEntry();
    if (!first->ReadCentralFromStream(archive)) {
        return 0;
    }
    return signatureAt(AddCapped(first->relative_offset(), stub), LocalFileHeaderSignature) ? stub : 0;
}

bool TArchiveDirectory::DirectoryOffsetWrong(TLFNFileStream& archive, const TDirectoryReading& reading)
{
    if (FEnd.Zip64EndOfCentral() || FEnd.size_central() == 0) {
        return false;
    }
    const int64_t endRecord = FEnd.ZipCommentPos() - static_cast<int64_t>(EndOfCentralSize);
    if (endRecord < 0 || static_cast<uint64_t>(endRecord) < FEnd.size_central()) {
        return false;
    }
    const uint64_t start = static_cast<uint64_t>(endRecord) - FEnd.size_central();
    if (start == FEnd.offset_central()) {
        return false;
    }
    archive.Seek(static_cast<int64_t>(start), soBeginning);
    std::unique_ptr<TZipHeaderInfo> first = reading.CreateEntry();
    if (!first->ReadCentralFromStream(archive)) {
        return false; // no directory there either: nothing to compare with
    }
    // Moved by the same amount as the directory, the first local header belongs to an archive
    // behind other data; where it is not, the end record's offset is wrong.
    const uint64_t shifted = first->relative_offset() + (start - FEnd.offset_central());
    uint8_t signature[4] = {};
    archive.Seek(static_cast<int64_t>(std::min<uint64_t>(shifted, INT64_MAX / 2)), soBeginning);
    const bool found = archive.Read(signature, sizeof signature) == sizeof signature &&
                       TByteReader(signature, sizeof signature).U32() == LocalFileHeaderSignature;
    archive.Seek(static_cast<int64_t>(std::min<uint64_t>(FEnd.offset_central(), INT64_MAX / 2)), soBeginning);
    return !found;
}

bool TArchiveDirectory::RecoverFromLocalHeaders(TLFNFileStream& archive, const TDirectoryReading& reading)
{
    if (FRebuilt) {
        return false; // at most once per directory read
    }
    FRebuilt = true;
    FImproperZip = true;
    FreeEntries();

    // Self-extractors put their program in front of the archive.
    archive.Seek(reading.SelfExtractor ? 14000 : 0, soBeginning);

    // A local header signature followed by a version whose high byte is below 10.
    uint8_t window[6] = {};
    size_t have = 0;
    uint64_t skipped = 0;
    for (;;) {
        uint8_t b = 0;
        if (archive.Read(&b, 1) != 1) {
            return false;
        }
        if (have < 6) {
            window[have++] = b;
        } else {
            for (int k = 0; k < 5; ++k) {
                window[k] = window[k + 1];
            }
            window[5] = b;
        }
        if (have == 6 && window[0] == 0x50 && window[1] == 0x4B && window[2] == 0x03 && window[3] == 0x04 &&
            window[5] < 10) {
            break;
        }
        if (++skipped % 10240 == 0) {
            reading.CheckCancel();
        }
    }
    archive.Seek(-6, soCurrent);

    StartEntries();
    for (;;) {
        std::unique_ptr<TZipHeaderInfo> entry = reading.CreateEntry();
        if (!entry->ReadLocalFromStream(archive)) {
            break;
        }
        reading.CheckCancel();
        const uint64_t skip =
            entry->compressed_size() + entry->Lextra_field_length() + (entry->HasDescriptor() ? 16u : 0u);
        FEntries->Add(std::move(entry));
        // A forged size only has to land past the end, where the next header read fails.
        archive.Seek(static_cast<int64_t>(std::min<uint64_t>(skip, INT64_MAX / 2)), soCurrent);
    }
    FEnd.set_this_disk(0);
    FEnd.set_offset_central(static_cast<uint64_t>(archive.Position()));
    FEnd.set_num_entries(static_cast<uint64_t>(Count()));
    FNumDisks = 1;
    return true;
}

namespace {

// Whether the local header says what the central one says of the entry's data: its method, and
// its CRC and sizes where the local header gives them. With a data descriptor (flag 3), or with
// the central directory encrypted (flag 13), the local header may leave them zero; a value it
// does give must still agree. unzip, 7-Zip and bsdtar refuse an entry whose two headers disagree.
bool LocalHeaderAgrees(const TZipHeaderInfo& central, const TZipHeaderInfo& local)
{
    constexpr uint16_t DataDescriptorFlag = 1u << 3;
    constexpr uint16_t EncryptedDirectoryFlag = 1u << 13;
    const bool mayOmit = (local.general_purpose_bit_flag() & (DataDescriptorFlag | EncryptedDirectoryFlag)) != 0;
    auto agrees = [mayOmit](uint64_t inLocal, uint64_t inCentral) {
        return inLocal == inCentral || (mayOmit && inLocal == 0);
    };
    if ((local.general_purpose_bit_flag() & EncryptedDirectoryFlag) == 0 &&
        local.compression_method() != central.compression_method()) {
        return false;
    }
    return agrees(local.crc32(), central.crc32()) && agrees(local.compressed_size(), central.compressed_size()) &&
           agrees(local.uncompressed_size(), central.uncompressed_size());
}

} // namespace

bool TArchiveDirectory::CheckEntrySpans(TLFNFileStream& archive) const
{
    struct TSpan
    {
        uint64_t start;
        uint64_t end;
    };
    std::vector<TSpan> spans;
    spans.reserve(static_cast<size_t>(Count()) + 1);
    if (!FRebuilt && FEnd.size_central() > 0) {
        spans.push_back({FEnd.offset_central(), AddCapped(FEnd.offset_central(), FEnd.size_central())});
    }
    for (int i = 0; i < Count(); ++i) {
        const TZipHeaderInfo& entry = *FEntries->Items(i);
        archive.Seek(static_cast<int64_t>(std::min<uint64_t>(entry.relative_offset(), INT64_MAX / 2)), soBeginning);
        TZipHeaderInfo local;
        if (!local.ReadLocalFromStream(archive)) {
            return false; // no local header there, or its name runs past the end
        }
        // A name that differs between the two headers is damage, as unzip -t reports it; the
        // file would otherwise come out under a name that the local header never had.
        if (!entry.NamesTheSameFile(local) || !LocalHeaderAgrees(entry, local)) {
            return false;
        }
        uint64_t end = AddCapped(entry.relative_offset(), LocalFileHeaderSize + local.filename_length());
        end = AddCapped(end, local.Lextra_field_length());
        if (!entry.filename().empty()) {
            end = AddCapped(end, entry.compressed_size());
        }
        spans.push_back({entry.relative_offset(), end});
    }
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.start < b.start; });
    for (size_t k = 1; k < spans.size(); ++k) {
        if (spans[k].start < spans[k - 1].end) {
            return false;
        }
    }
    return true;
}
