// TZipHeaderInfo.cpp -- one archive entry: reading and writing its local and central headers.
#include "zip/records/TZipHeaderInfo.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

#include "platform/PathParts.h"
#include "platform/Text.h"
#include "zip/records/DosDateTime.h"
#include "zip/records/Zip64Value.h"
#include "zip/records/ZipExceptions.h"

namespace {

constexpr uint8_t UnicodePathVersion = 1;
// Longer names than this keep only their OEM bytes, so that the extra fields stay in 16 bits.
constexpr size_t MaxUnicodePathName = 0x7FFF;

void WriteAll(platform::TStream& s, const std::vector<uint8_t>& bytes)
{
    // A header that does not fit would leave an archive that no one can read; say so at once
    // instead of waiting for the data writes to notice the full disk.
    if (s.Write(bytes.data(), bytes.size()) != bytes.size()) {
        throw ENotEnoughRoom(ztNotEnoughRoom);
    }
}

// Reads up to count bytes (streams answer fewer only at their end); what does not arrive stays zero.
std::vector<uint8_t> ReadPadded(platform::TStream& s, size_t count)
{
    std::vector<uint8_t> bytes(count, 0);
    s.Read(bytes.data(), count);
    return bytes;
}

// The name in a Unicode Path block, with '/' between folders.
std::string UnicodePathName(const TUnicodePathExtra& upath)
{
    std::string name = platform::SanitizeUtf8(upath.Name);
    platform::ToForwardSlashes(name);
    return name;
}

uint32_t NameCrc(const std::string& bytes)
{
    return static_cast<uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Reads a header's fixed part and its stored name at the stream's position. On a short read or a
// foreign signature the stream goes back to where it was and the answer is false.
template <typename THeader>
bool ReadHeaderAndName(platform::TStream& s, size_t fixedSize, uint32_t signature, THeader& rec, std::string& stored)
{
    const int64_t start = s.Position();
    uint8_t fixed[CentralFileHeaderSize > LocalFileHeaderSize ? CentralFileHeaderSize : LocalFileHeaderSize];
    const size_t got = s.Read(fixed, fixedSize);
    TByteReader in(fixed, got);
    ReadRecord(in, rec);
    if (!in.Failed() && rec.Signature == signature) {
        stored.assign(rec.filename_length, '\0');
        if (s.Read(stored.data(), stored.size()) == stored.size()) {
            return true;
        }
    }
    s.Seek(start, platform::soBeginning);
    return false;
}

} // namespace

TZipHeaderInfo::TZipHeaderInfo() { Clear(); }

TZipHeaderInfo::~TZipHeaderInfo() = default;

void TZipHeaderInfo::Clear()
{
    Fversion_made_by = VersionZip64;
    Fversion_needed_to_extract = VersionDefault;
    Fgeneral_purpose_bit_flag = 0;
    Fcompression_method = MethodDeflated;
    Flast_mod_file_date_time = 0;
    Fcrc32 = 0xFFFFFFFF;
    Fcompressed_size = 0;
    Funcompressed_size = 0;
    Ffilename_length = 0;
    FCextra_field_length = 0;
    FLextra_field_length = 0;
    Ffile_comment_length = 0;
    Fdisk_number_start = 0;
    Finternal_file_attributes = 1;
    Fexternal_file_attributes = 0x20;
    Frelative_offset = 0;
    Fcentral_offset = 0;
    Ffilename.clear();
    Fdirectory.clear();
    Fstored_name.clear();
    FZip64_Extended.reset();
    Ffilecomment.clear();
    FMatchFlag = false;
    FFileIsOK = 0;
    FSelected = false;
    FOEMConvert = oemNever;
}

void TZipHeaderInfo::Assign(const TPersistent& source)
{
    if (const auto* entry = dynamic_cast<const TZipHeaderInfo*>(&source)) {
        CopyFrom(*entry);
        return;
    }
    TPersistent::Assign(source);
}

void TZipHeaderInfo::AssignTo(TPersistent& dest) const
{
    if (auto* entry = dynamic_cast<TZipHeaderInfo*>(&dest)) {
        entry->CopyFrom(*this);
        return;
    }
    TPersistent::AssignTo(dest);
}

void TZipHeaderInfo::CopyFrom(const TZipHeaderInfo& source)
{
    if (&source == this) {
        return;
    }
    Fversion_made_by = source.Fversion_made_by;
    Fversion_needed_to_extract = source.Fversion_needed_to_extract;
    Fgeneral_purpose_bit_flag = source.Fgeneral_purpose_bit_flag;
    Fcompression_method = source.Fcompression_method;
    Flast_mod_file_date_time = source.Flast_mod_file_date_time;
    Fcrc32 = source.Fcrc32;
    Fcompressed_size = source.Fcompressed_size;
    Funcompressed_size = source.Funcompressed_size;
    Fdisk_number_start = source.Fdisk_number_start;
    Frelative_offset = source.Frelative_offset;
    Ffilename_length = source.Ffilename_length;
    FCextra_field_length = source.FCextra_field_length;
    FLextra_field_length = source.FLextra_field_length;
    Ffile_comment_length = source.Ffile_comment_length;
    Finternal_file_attributes = source.Finternal_file_attributes;
    Fexternal_file_attributes = source.Fexternal_file_attributes;
    Fcentral_offset = source.Fcentral_offset;
    set_filename(source.Ffilename);
    set_directory(source.Fdirectory);
    Fstored_name = source.Fstored_name;
    FEncryptionStrength = source.FEncryptionStrength;
    if (source.FAES_Extra) {
        FAES_Extra = std::make_unique<TAesExtraField>(*source.FAES_Extra);
    }
    if (source.FZip64_Extended) {
        FZip64_Extended = std::make_unique<TZip64ExtraField>(*source.FZip64_Extended);
    }
    if (source.Ffile_comment_length != 0 && !source.Ffilecomment.empty()) {
        Ffilecomment = source.Ffilecomment;
    }
    FMatchFlag = source.FMatchFlag;
    FFileIsOK = source.FFileIsOK;
    FSelected = source.FSelected;
}

TZip64ExtraField& TZipHeaderInfo::Zip64()
{
    if (!FZip64_Extended) {
        FZip64_Extended = std::make_unique<TZip64ExtraField>();
    }
    return *FZip64_Extended;
}

uint16_t TZipHeaderInfo::compression_method() const
{
    if (Fcompression_method == MethodWinZipAes && FAES_Extra) {
        return static_cast<uint16_t>((*FAES_Extra)[9] | ((*FAES_Extra)[10] << 8));
    }
    return Fcompression_method;
}

uint64_t TZipHeaderInfo::compressed_size() const
{
    return WideValue(Fcompressed_size, Zip64Marker32, FZip64_Extended, &TZip64ExtraField::Compressed_Size);
}

void TZipHeaderInfo::set_compressed_size(uint64_t value)
{
    SetWideValue(Fcompressed_size, Zip64Marker32, value, FZip64_Extended, &TZip64ExtraField::Compressed_Size);
}

uint64_t TZipHeaderInfo::uncompressed_size() const
{
    return WideValue(Funcompressed_size, Zip64Marker32, FZip64_Extended, &TZip64ExtraField::Uncompressed_Size);
}

void TZipHeaderInfo::set_uncompressed_size(uint64_t value)
{
    SetWideValue(Funcompressed_size, Zip64Marker32, value, FZip64_Extended, &TZip64ExtraField::Uncompressed_Size);
}

uint64_t TZipHeaderInfo::relative_offset() const
{
    return WideValue(Frelative_offset, Zip64Marker32, FZip64_Extended, &TZip64ExtraField::Relative_Offset);
}

void TZipHeaderInfo::set_relative_offset(uint64_t value)
{
    SetWideValue(Frelative_offset, Zip64Marker32, value, FZip64_Extended, &TZip64ExtraField::Relative_Offset);
}

uint32_t TZipHeaderInfo::disk_number_start() const
{
    return static_cast<uint32_t>(
        WideValue(Fdisk_number_start, Zip64Marker16, FZip64_Extended, &TZip64ExtraField::DiskStart));
}

void TZipHeaderInfo::set_disk_number_start(uint32_t value)
{
    SetWideValue(Fdisk_number_start, Zip64Marker16, value, FZip64_Extended, &TZip64ExtraField::DiskStart);
}

void TZipHeaderInfo::set_Cextra_field_length(uint16_t value)
{
    FCextra_field_length = value;
    if (value == 0) {
        FOriginalExtraOffset = 0;
        FOriginalCExtra_field_length = 0;
        FOriginalZip64_Extra_length = 0;
    }
}

void TZipHeaderInfo::UpdateFilenameLength()
{
    // The true byte count is known only once the name is encoded; until then any non-zero
    // value says "has a name", and a count read from a header is kept for LocalSize.
    if (Ffilename.empty() && Fdirectory.empty()) {
        Ffilename_length = 0;
    } else if (Ffilename_length == 0) {
        Ffilename_length = 1;
    }
}

void TZipHeaderInfo::set_filename(const std::string& value)
{
    Ffilename = value;
    UpdateFilenameLength();
}

void TZipHeaderInfo::set_directory(const std::string& value)
{
    Fdirectory = value;
    if (!Fdirectory.empty() && Fdirectory.back() != '/') {
        Fdirectory.push_back('/');
    }
    UpdateFilenameLength();
}

void TZipHeaderInfo::set_filecomment(const std::string& value)
{
    Ffilecomment = value.substr(0, 0xFFFF);
    Ffile_comment_length = static_cast<uint16_t>(Ffilecomment.size());
}

bool TZipHeaderInfo::Encrypted() const
{
    return (Fgeneral_purpose_bit_flag & GpbfEncrypted) != 0 || Fcompression_method == MethodWinZipAes;
}

void TZipHeaderInfo::SetDateTime(time_t localTime) { Flast_mod_file_date_time = DateTimeToDosDateTime(localTime); }

void TZipHeaderInfo::SetDateTime(platform::TClockTime localTime)
{
    Flast_mod_file_date_time = DateTimeToDosDateTime(localTime);
}

void TZipHeaderInfo::SetFromCentral(const TCentralFileHeader& crec, const std::string& fullName)
{
    Fversion_made_by = crec.version_made_by;
    Fversion_needed_to_extract = crec.version_needed_to_extract;
    Fgeneral_purpose_bit_flag = crec.general_purpose_bit_flag;
    Fcompression_method = crec.compression_method;
    Flast_mod_file_date_time = ClampDosDateTime(crec.last_mod_file_date_time);
    Fcrc32 = crec.crc32;
    Fcompressed_size = crec.compressed_size;
    Funcompressed_size = crec.uncompressed_size;
    Ffilename_length = crec.filename_length;
    FCextra_field_length = crec.extra_field_length;
    Ffile_comment_length = crec.file_comment_length;
    Fdisk_number_start = crec.disk_number_start;
    Finternal_file_attributes = crec.internal_file_attributes;
    Fexternal_file_attributes = crec.external_file_attributes;
    Frelative_offset = crec.relative_offset;
    Fcentral_offset = 0;
    SplitEntryName(fullName, Fdirectory, Ffilename);
    // A folder that only its attributes mark (MS-DOS folder bit, or a Unix folder mode) is a
    // folder all the same, not an empty file of that name.
    const bool folderMode =
        (crec.version_made_by >> 8) == 3 && ((crec.external_file_attributes >> 16) & 0170000) == 0040000;
    if (!Ffilename.empty() && crec.uncompressed_size == 0 &&
        ((crec.external_file_attributes & 0x10) != 0 || folderMode)) {
        Fdirectory += Ffilename + "/";
        Ffilename.clear();
    }
    Ffilecomment.clear();
    FMatchFlag = false;
    FSelected = false;
}

void TZipHeaderInfo::SetFromLocal(const TLocalFileHeader& lrec, const std::string& fullName)
{
    Fversion_made_by = 0;
    Fversion_needed_to_extract = lrec.version_needed_to_extract;
    Fgeneral_purpose_bit_flag = lrec.general_purpose_bit_flag;
    Fcompression_method = lrec.compression_method;
    Flast_mod_file_date_time = ClampDosDateTime(lrec.last_mod_file_date_time);
    Fcrc32 = lrec.crc32;
    Fcompressed_size = lrec.compressed_size;
    Funcompressed_size = lrec.uncompressed_size;
    Ffilename_length = lrec.filename_length;
    FLextra_field_length = lrec.extra_field_length;
    Ffile_comment_length = 0;
    Fdisk_number_start = 0;
    Finternal_file_attributes = 0;
    Fexternal_file_attributes = 0;
    Frelative_offset = 0;
    Fcentral_offset = 0;
    SplitEntryName(fullName, Fdirectory, Ffilename);
    Ffilecomment.clear();
    FMatchFlag = false;
    FSelected = false;
}

std::string TZipHeaderInfo::EncodeName(std::string& unicodePath)
{
    TEncodedName encoded = EncodeEntryName(Fdirectory + Ffilename, FOEMConvert);
    if (encoded.Utf8) {
        Fgeneral_purpose_bit_flag |= GpbfUtf8Name;
        Fversion_made_by = static_cast<uint16_t>((Fversion_made_by & 0x00FF) | HostUtf8);
    }
    if (encoded.Bytes.size() > 0xFFFF) {
        encoded.Bytes.resize(0xFFFF);
    }
    Ffilename_length = static_cast<uint16_t>(encoded.Bytes.size());
    unicodePath.clear();
    const bool ascii = std::all_of(encoded.Bytes.begin(), encoded.Bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!encoded.Utf8 && !ascii) {
        // The OEM bytes name the entry for every reader; readers that know the Info-ZIP Unicode
        // Path block take the UTF-8 text from it, the CRC tying it to exactly these bytes.
        std::string text = Fdirectory + Ffilename;
        platform::ToForwardSlashes(text);
        if (text.size() <= MaxUnicodePathName) {
            std::vector<uint8_t> block;
            TByteWriter out(block);
            out.U16(ExtraUnicodePathTag);
            out.U16(static_cast<uint16_t>(5 + text.size()));
            out.U8(UnicodePathVersion);
            out.U32(NameCrc(encoded.Bytes));
            out.Bytes(text);
            unicodePath.assign(block.begin(), block.end());
        }
    }
    return std::move(encoded.Bytes);
}

uint16_t TZipHeaderInfo::Zip64DataLength(bool local) const
{
    uint16_t z = 0;
    if (Funcompressed_size == Zip64Marker32) {
        z += 8;
    }
    if (Fcompressed_size == Zip64Marker32 || (local && Funcompressed_size == Zip64Marker32)) {
        z += 8;
    }
    if (Frelative_offset == Zip64Marker32) {
        z += 8;
    }
    if (Fdisk_number_start == Zip64Marker16) {
        z += 4;
    }
    return z;
}

void TZipHeaderInfo::AppendZip64Block(TByteWriter& out, uint16_t z, bool local) const
{
    out.U16(ExtraZip64Tag);
    out.U16(z);
    if (Funcompressed_size == Zip64Marker32) {
        out.U64(uncompressed_size());
    }
    if (Fcompressed_size == Zip64Marker32 || (local && Funcompressed_size == Zip64Marker32)) {
        out.U64(compressed_size()); // the held value widened when it carries no marker
    }
    if (Frelative_offset == Zip64Marker32) {
        out.U64(relative_offset());
    }
    if (Fdisk_number_start == Zip64Marker16) {
        out.U32(disk_number_start());
    }
}

void TZipHeaderInfo::SaveLocalToStream(platform::TStream& s)
{
    std::string name;
    std::string unicodePath;
    if (Ffilename_length != 0) {
        name = EncodeName(unicodePath);
    }
    set_relative_offset(static_cast<uint64_t>(s.Position()));
    const uint16_t z = Zip64DataLength(true);
    Fversion_needed_to_extract = z > 0 ? VersionZip64 : VersionDefault;

    TLocalFileHeader rec;
    rec.version_needed_to_extract = Fversion_needed_to_extract;
    rec.general_purpose_bit_flag = Fgeneral_purpose_bit_flag;
    rec.compression_method = Fcompression_method;
    rec.last_mod_file_date_time = Flast_mod_file_date_time;
    rec.crc32 = Fcrc32;
    // readers expect both size fields to point into the zip64 block once one of them does
    rec.compressed_size = Funcompressed_size == Zip64Marker32 ? Zip64Marker32 : Fcompressed_size;
    rec.uncompressed_size = Funcompressed_size;
    rec.filename_length = Ffilename_length;
    rec.extra_field_length = static_cast<uint16_t>(FLextra_field_length + (z > 0 ? z + 4 : 0) + unicodePath.size());

    std::vector<uint8_t> bytes;
    bytes.reserve(LocalFileHeaderSize + name.size() + 4 + z + unicodePath.size());
    TByteWriter out(bytes);
    WriteRecord(out, rec);
    out.Bytes(name);
    if (z > 0) {
        AppendZip64Block(out, z, true);
    }
    out.Bytes(unicodePath);
    WriteAll(s, bytes);
}

void TZipHeaderInfo::SaveCentralToStream(platform::TStream& s, platform::TStream* tempFile)
{
    std::string name;
    std::string unicodePath;
    if (Ffilename_length != 0) {
        name = EncodeName(unicodePath);
    }
    // The entry now describes the header written, as if it had been read from it.
    Fstored_name = name;
    FUPATH_Extra.reset();
    if (!unicodePath.empty()) {
        FUPATH_Extra = std::make_unique<TUnicodePathExtra>();
        FUPATH_Extra->Version = UnicodePathVersion;
        FUPATH_Extra->NameCrc32 = NameCrc(name);
        FUPATH_Extra->Name = Fdirectory + Ffilename;
    }
    const uint16_t z = Zip64DataLength(false);
    Fversion_needed_to_extract = z > 0 ? VersionZip64 : VersionDefault;

    // The blocks of the source archive's central extra field, except the zip64, AES and Unicode
    // Path blocks, which this header writes (or leaves out) itself. The length comes from the blocks kept, so
    // the header always matches the bytes that follow it.
    std::vector<uint8_t> kept;
    if (FOriginalCExtra_field_length != 0 && tempFile) {
        const int64_t back = tempFile->Position();
        tempFile->Seek(FOriginalExtraOffset, platform::soBeginning);
        std::vector<uint8_t> original(FOriginalCExtra_field_length);
        original.resize(tempFile->Read(original.data(), original.size()));
        tempFile->Seek(back, platform::soBeginning);
        size_t pos = 0;
        while (original.size() - pos >= 4) {
            TByteReader head(original.data() + pos, 4);
            const uint16_t tag = head.U16();
            const uint16_t size = head.U16();
            if (original.size() - pos - 4 < size) {
                break; // a block that runs past the field is not whole
            }
            if (tag != ExtraZip64Tag && tag != ExtraWinZipAesTag && tag != ExtraUnicodePathTag) {
                kept.insert(kept.end(), original.begin() + static_cast<ptrdiff_t>(pos),
                            original.begin() + static_cast<ptrdiff_t>(pos + 4 + size));
            }
            pos += 4u + size;
        }
    }
    const size_t own = (z > 0 ? z + 4u : 0u) + unicodePath.size();
    const size_t extraLength = std::min<size_t>(kept.size() + own, 0xFFFF);
    FCextra_field_length = static_cast<uint16_t>(extraLength);
    if (kept.size() + own > extraLength) {
        kept.resize(extraLength - own);
    }
    // Only bytes that are there are announced; an absent comment is left out rather than
    // leaving a header that points past its own end.
    const std::string comment =
        Ffile_comment_length != 0 ? Ffilecomment.substr(0, Ffile_comment_length) : std::string();

    TCentralFileHeader rec;
    rec.version_made_by = Fversion_made_by;
    rec.version_needed_to_extract = Fversion_needed_to_extract;
    rec.general_purpose_bit_flag = Fgeneral_purpose_bit_flag;
    rec.compression_method = Fcompression_method;
    rec.last_mod_file_date_time = Flast_mod_file_date_time;
    rec.crc32 = Fcrc32;
    rec.compressed_size = Fcompressed_size;
    rec.uncompressed_size = Funcompressed_size;
    rec.filename_length = Ffilename_length;
    rec.extra_field_length = FCextra_field_length;
    rec.file_comment_length = static_cast<uint16_t>(comment.size());
    rec.disk_number_start = Fdisk_number_start;
    rec.internal_file_attributes = Finternal_file_attributes;
    rec.external_file_attributes = Fexternal_file_attributes;
    rec.relative_offset = Frelative_offset;

    std::vector<uint8_t> bytes;
    bytes.reserve(CentralFileHeaderSize + name.size() + extraLength + comment.size());
    TByteWriter out(bytes);
    WriteRecord(out, rec);
    out.Bytes(name);
    out.Bytes(kept.data(), kept.size());
    if (z > 0) {
        AppendZip64Block(out, z, false);
    } else {
        FZip64_Extended.reset();
    }
    out.Bytes(unicodePath);
    out.Bytes(comment);
    WriteAll(s, bytes);
}

bool TZipHeaderInfo::ReadCentralFromStream(platform::TStream& s)
{
    const int64_t start = s.Position();
    TCentralFileHeader rec;
    std::string stored;
    if (!ReadHeaderAndName(s, CentralFileHeaderSize, CentralFileHeaderSignature, rec, stored)) {
        return false;
    }
    SetFromCentral(rec, DecodeEntryName(stored, rec.general_purpose_bit_flag, rec.version_made_by, FOEMConvert));
    Fstored_name = stored;
    Fcentral_offset = start;
    FOriginalExtraOffset = 0;
    FOriginalCExtra_field_length = 0;
    FOriginalZip64_Extra_length = 0;
    if (FCextra_field_length != 0) {
        FOriginalExtraOffset = s.Position();
        FOriginalCExtra_field_length = FCextra_field_length;
        ParseExtraField(s, FCextra_field_length, true, stored);
        s.Seek(FOriginalExtraOffset, platform::soBeginning);
    }
    if (Ffile_comment_length != 0) {
        // The comment follows the extra field; the caller goes on from the end of the name.
        const int64_t afterName = s.Position();
        s.Seek(FCextra_field_length, platform::soCurrent);
        std::string comment(Ffile_comment_length, '\0');
        comment.resize(s.Read(comment.data(), comment.size()));
        Ffilecomment = std::move(comment);
        s.Seek(afterName, platform::soBeginning);
    }
    return true;
}

namespace {

// The Unicode Path block of a header when it belongs to one of the given stored names.
const TUnicodePathExtra* BlockFor(const TUnicodePathExtra* upath, const std::string& own, const std::string& other)
{
    if (!upath || upath->Version != UnicodePathVersion) {
        return nullptr;
    }
    return upath->NameCrc32 == NameCrc(own) || upath->NameCrc32 == NameCrc(other) ? upath : nullptr;
}

} // namespace

bool TZipHeaderInfo::NamesTheSameFile(const TZipHeaderInfo& local) const
{
    // The name the file gets: the central block when it belongs to the central stored name, else
    // that name in the code page its host stands for (whatever the reader's own choice for
    // showing names). The local header must give the same, as unzip compares them: through its
    // block, else its stored name read the same way (a local header names no host).
    const TUnicodePathExtra* own = FUPATH_Extra.get();
    const bool ownBlock = own && own->Version == UnicodePathVersion && own->NameCrc32 == NameCrc(Fstored_name);
    const std::string name =
        ownBlock ? UnicodePathName(*own)
                 : DecodeEntryName(Fstored_name, Fgeneral_purpose_bit_flag, Fversion_made_by, oemFlexible);
    // Some tools compute a block's checksum over the other header's name: a block counts when it
    // belongs to either stored name.
    const TUnicodePathExtra* localBlock = BlockFor(local.FUPATH_Extra.get(), local.Fstored_name, Fstored_name);
    const std::string localName = localBlock ? UnicodePathName(*localBlock)
                                             : DecodeEntryName(local.Fstored_name, local.Fgeneral_purpose_bit_flag,
                                                               Fversion_made_by, oemFlexible);
    if (localName != name) {
        return false;
    }
    // Equal stored bytes are not enough: a block that one header has and the other lost gives
    // a name that is not plain ASCII only once, as when the directory's block is damaged.
    const bool centralBlock = BlockFor(own, Fstored_name, local.Fstored_name) != nullptr;
    return centralBlock == (localBlock != nullptr) || platform::IsAscii(name);
}

bool TZipHeaderInfo::ReadLocalFromStream(platform::TStream& s)
{
    const int64_t start = s.Position();
    TLocalFileHeader rec;
    std::string stored;
    if (!ReadHeaderAndName(s, LocalFileHeaderSize, LocalFileHeaderSignature, rec, stored)) {
        return false;
    }
    // a local header has no version_made_by: the name's host is unknown
    SetFromLocal(rec, DecodeEntryName(stored, rec.general_purpose_bit_flag, 0, FOEMConvert));
    Fstored_name = stored;
    set_relative_offset(static_cast<uint64_t>(start));
    if (FLextra_field_length != 0) {
        const int64_t afterName = s.Position();
        ParseExtraField(s, FLextra_field_length, false, stored);
        s.Seek(afterName, platform::soBeginning);
    }
    return true;
}

void TZipHeaderInfo::ParseExtraField(platform::TStream& s, uint16_t length, bool central, const std::string& storedName)
{
    const std::vector<uint8_t> field = ReadPadded(s, length);
    size_t pos = 0;
    while (pos < field.size()) {
        TByteReader head(field.data() + pos, field.size() - pos);
        const uint16_t tag = head.U16();
        const uint16_t size = head.U16();
        const size_t dataStart = std::min(pos + 4, field.size());
        TByteReader data(field.data() + dataStart, std::min<size_t>(size, field.size() - dataStart));
        switch (tag) {
        case ExtraZip64Tag: {
            if (central) {
                FOriginalZip64_Extra_length = static_cast<uint16_t>(size + 4);
            }
            // values of fields without the marker are not in the block; a short block reads as 0
            if (Funcompressed_size == Zip64Marker32) {
                Zip64().Uncompressed_Size = data.U64();
            }
            if (Fcompressed_size == Zip64Marker32) {
                Zip64().Compressed_Size = data.U64();
            }
            if (Frelative_offset == Zip64Marker32) {
                Zip64().Relative_Offset = data.U64();
            }
            if (Fdisk_number_start == Zip64Marker16) {
                Zip64().DiskStart = data.U32();
            }
            break;
        }
        case ExtraUnicodePathTag: {
            if (size < 5) {
                break;
            }
            auto upath = std::make_unique<TUnicodePathExtra>();
            upath->Version = data.U8();
            upath->NameCrc32 = data.U32();
            const size_t nameStart = dataStart + 5;
            upath->Name.assign(reinterpret_cast<const char*>(field.data()) + nameStart, data.Remaining());
            // A block whose CRC does not match the header's name was left behind by a tool that
            // renamed the entry without updating it; the header's name is then the true one. Only
            // version 1 of the block is defined.
            if (upath->Version == UnicodePathVersion && upath->NameCrc32 == NameCrc(storedName)) {
                SplitEntryName(UnicodePathName(*upath), Fdirectory, Ffilename);
            }
            FUPATH_Extra = std::move(upath);
            break;
        }
        case ExtraWinZipAesTag: {
            if (size == 7 && field.size() - pos >= 11) {
                FAES_Extra = std::make_unique<TAesExtraField>();
                std::copy_n(field.begin() + static_cast<ptrdiff_t>(pos), 11, FAES_Extra->begin());
                const uint8_t strength = (*FAES_Extra)[8];
                if (strength >= 1 && strength <= 3) {
                    FEncryptionStrength = static_cast<TEncryptionStrength>(strength);
                }
            }
            break;
        }
        default:
            break;
        }
        pos += 4u + size;
    }
}
