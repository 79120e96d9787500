// TZipHeaderInfo.h -- one archive entry: the union of its local and central headers, its name,
// comment and extra blocks, and how it reads and writes itself.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/Stream.h"
#include "zip/records/EncryptionStrength.h"
#include "zip/records/EntryNameCoding.h"
#include "zip/records/Persistent.h"
#include "zip/records/ZipRecords.h"

// The zip64 values of an entry; exists only while a held field carries its marker.
struct TZip64ExtraField
{
    uint16_t Tag = ExtraZip64Tag;
    uint16_t Size = 0; // not maintained
    uint64_t Uncompressed_Size = 0;
    uint64_t Compressed_Size = 0;
    uint64_t Relative_Offset = 0;
    uint32_t DiskStart = 0;
};

// The Unicode path block (0x7075) last read.
struct TUnicodePathExtra
{
    uint8_t Version = 0;
    uint32_t NameCrc32 = 0; // CRC-32 of the header's stored name
    std::string Name;       // UTF-8
};

// The whole WinZip AES block (tag, size and 7 data bytes); carried along, never produced here.
using TAesExtraField = std::array<uint8_t, 11>;

class TZipHeaderInfo : public TPersistent
{
public:
    TZipHeaderInfo();
    ~TZipHeaderInfo() override;
    TZipHeaderInfo(const TZipHeaderInfo&) = delete;
    TZipHeaderInfo& operator=(const TZipHeaderInfo&) = delete;

    std::string ClassName() const override { return "TZipHeaderInfo"; }
    void Clear();
    // Copy one entry into another; any other class raises EConvertError. The link to the central
    // extra field of the source archive and OEMConvert are not copied.
    void Assign(const TPersistent& source) override;
    void AssignTo(TPersistent& dest) const override;

    // Fill the entry from a fixed record and the decoded full name (date-time clamped).
    void SetFromCentral(const TCentralFileHeader& crec, const std::string& fullName);
    void SetFromLocal(const TLocalFileHeader& lrec, const std::string& fullName);

    // Writes the local header at the stream's position, which becomes relative_offset.
    // Raises ENotEnoughRoom when the stream takes fewer bytes.
    void SaveLocalToStream(platform::TStream& s);
    // Writes the central header. tempFile is the archive the entry was read from; it is read only
    // when the entry still carries that archive's central extra field (may be null otherwise).
    // Raises ENotEnoughRoom when the stream takes fewer bytes.
    void SaveCentralToStream(platform::TStream& s, platform::TStream* tempFile);
    // Read one header at the stream's position. False, with the stream back at the header's
    // start, when the header is short, its signature differs or its name is short; on success the
    // stream stands just after the name.
    bool ReadCentralFromStream(platform::TStream& s);
    bool ReadLocalFromStream(platform::TStream& s);

    void SetDateTime(time_t localTime);
    void SetDateTime(platform::TClockTime localTime);

    // Fields and properties, named after the APPNOTE fields.
    uint16_t version_made_by() const { return Fversion_made_by; }
    void set_version_made_by(uint16_t value) { Fversion_made_by = value; }
    uint16_t version_needed_to_extract() const { return Fversion_needed_to_extract; }
    void set_version_needed_to_extract(uint16_t value) { Fversion_needed_to_extract = value; }
    uint16_t general_purpose_bit_flag() const { return Fgeneral_purpose_bit_flag; }
    void set_general_purpose_bit_flag(uint16_t value) { Fgeneral_purpose_bit_flag = value; }
    // The method inside the AES block when the held method is 99 and such a block exists.
    uint16_t compression_method() const;
    void set_compression_method(uint16_t value) { Fcompression_method = value; }
    uint32_t last_mod_file_date_time() const { return Flast_mod_file_date_time; }
    void set_last_mod_file_date_time(uint32_t value) { Flast_mod_file_date_time = value; }
    uint32_t crc32() const { return Fcrc32; }
    void set_crc32(uint32_t value) { Fcrc32 = value; }

    // 64-bit values: 0xFFFFFFFF and more go to the zip64 extension, the held field keeps the marker.
    uint64_t compressed_size() const;
    void set_compressed_size(uint64_t value);
    uint64_t uncompressed_size() const;
    void set_uncompressed_size(uint64_t value);
    uint64_t relative_offset() const;
    void set_relative_offset(uint64_t value);
    // Above 0xFFFE goes to the zip64 extension.
    uint32_t disk_number_start() const;
    void set_disk_number_start(uint32_t value);

    uint16_t filename_length() const { return Ffilename_length; }
    void set_filename_length(uint16_t value) { Ffilename_length = value; }
    uint16_t Cextra_field_length() const { return FCextra_field_length; }
    // Setting 0 also drops the link to the source archive's central extra field: the entry then
    // has none to copy.
    void set_Cextra_field_length(uint16_t value);
    uint16_t Lextra_field_length() const { return FLextra_field_length; }
    void set_Lextra_field_length(uint16_t value) { FLextra_field_length = value; }
    uint16_t file_comment_length() const { return Ffile_comment_length; }
    void set_file_comment_length(uint16_t value) { Ffile_comment_length = value; }
    uint16_t internal_file_attributes() const { return Finternal_file_attributes; }
    void set_internal_file_attributes(uint16_t value) { Finternal_file_attributes = value; }
    uint32_t external_file_attributes() const { return Fexternal_file_attributes; }
    void set_external_file_attributes(uint32_t value) { Fexternal_file_attributes = value; }
    int64_t central_offset() const { return Fcentral_offset; }
    void set_central_offset(int64_t value) { Fcentral_offset = value; }

    // The name without its folder, and the folder ("" or ending with '/').
    const std::string& filename() const { return Ffilename; }
    void set_filename(const std::string& value);
    const std::string& directory() const { return Fdirectory; }
    void set_directory(const std::string& value);
    std::string FullName() const { return Fdirectory + Ffilename; }
    // Whether a local header names the same entry as this central one: the name this header gives
    // the file (its Unicode Path block when that belongs to its stored name, else its stored name
    // in the code page its host stands for) is the one the local header gives, read the same way,
    // and a name beyond ASCII comes from a Unicode Path block in both headers or in neither.
    bool NamesTheSameFile(const TZipHeaderInfo& local) const;
    // Comment bytes as stored; setting them sets file_comment_length (at most 65535 bytes are kept).
    const std::string& filecomment() const { return Ffilecomment; }
    void set_filecomment(const std::string& value);

    bool MatchFlag() const { return FMatchFlag; }
    void SetMatchFlag(bool value) { FMatchFlag = value; }
    uint8_t FileIsOK() const { return FFileIsOK; }
    void SetFileIsOK(uint8_t value) { FFileIsOK = value; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool value) { FSelected = value; }
    TOEMConvert OEMConvert() const { return FOEMConvert; }
    void SetOEMConvert(TOEMConvert value) { FOEMConvert = value; }
    TEncryptionStrength EncryptionStrength() const { return FEncryptionStrength; }
    void SetEncryptionStrength(TEncryptionStrength value) { FEncryptionStrength = value; }

    const TZip64ExtraField* Zip64Extended() const { return FZip64_Extended.get(); }
    const TAesExtraField* AESExtra() const { return FAES_Extra.get(); }
    const TUnicodePathExtra* UPATHExtra() const { return FUPATH_Extra.get(); }
    int64_t OriginalExtraOffset() const { return FOriginalExtraOffset; }
    uint16_t OriginalCExtra_field_length() const { return FOriginalCExtra_field_length; }
    uint16_t OriginalZip64_Extra_length() const { return FOriginalZip64_Extra_length; }

    bool Encrypted() const;
    bool HasDescriptor() const { return (Fgeneral_purpose_bit_flag & GpbfDataDescriptor) != 0; }
    bool HasComment() const { return Ffile_comment_length != 0; }
    uint64_t LocalSize() const { return 30u + Ffilename_length + FLextra_field_length; }
    uint64_t CentralSize() const { return 46u + Ffilename_length + FCextra_field_length + Ffile_comment_length; }

private:
    TZip64ExtraField& Zip64();
    void UpdateFilenameLength();
    void CopyFrom(const TZipHeaderInfo& source);
    // Encodes directory + filename, sets bit 11 and host 11 for UTF-8, and filename_length.
    // unicodePath gets the whole Unicode Path block (0x7075) for a name stored in the OEM code
    // page that is not plain ASCII, else nothing; its length depends on the name alone.
    std::string EncodeName(std::string& unicodePath);
    // z of the zip64 block; the local form also counts the compressed size when the
    // uncompressed size carries the marker.
    uint16_t Zip64DataLength(bool local) const;
    void AppendZip64Block(TByteWriter& out, uint16_t z, bool local) const;
    void ParseExtraField(platform::TStream& s, uint16_t length, bool central, const std::string& storedName);

    uint16_t Fversion_made_by = 0;           // (c)
    uint16_t Fversion_needed_to_extract = 0; // (cl)
    uint16_t Fgeneral_purpose_bit_flag = 0;  // (cl)
    uint32_t Flast_mod_file_date_time = 0;   // (cl) DOS date-time, local
    uint32_t Fcrc32 = 0;                     // (cl)
    uint32_t Fcompressed_size = 0;           // (cl) held; 0xFFFFFFFF: the true value is in zip64
    uint32_t Funcompressed_size = 0;         // (cl) held; 0xFFFFFFFF: the true value is in zip64
    uint16_t Ffilename_length = 0;           // (cl)
    uint16_t FCextra_field_length = 0;       // (c)
    uint16_t FLextra_field_length = 0;       // (l)
    uint16_t Ffile_comment_length = 0;       // (c)
    uint16_t Fdisk_number_start = 0;         // (c) held; 0xFFFF: the true value is in zip64
    uint16_t Finternal_file_attributes = 0;  // (c)
    uint32_t Fexternal_file_attributes = 0;  // (c)
    uint32_t Frelative_offset = 0;           // (c) held; 0xFFFFFFFF: the true value is in zip64
    int64_t Fcentral_offset = 0;             // where the central header was read, else 0
    std::string Ffilename;
    std::string Fdirectory;
    std::string Fstored_name; // as the header last read or written holds it; a rename leaves it
    std::unique_ptr<TZip64ExtraField> FZip64_Extended;
    std::unique_ptr<TAesExtraField> FAES_Extra;
    std::unique_ptr<TUnicodePathExtra> FUPATH_Extra;
    TEncryptionStrength FEncryptionStrength = esPKStandard;
    std::string Ffilecomment;
    bool FMatchFlag = false;
    uint8_t FFileIsOK = 0;
    bool FSelected = false;
    TOEMConvert FOEMConvert = oemNever;
    int64_t FOriginalExtraOffset = 0;          // the central extra field in the source archive
    uint16_t FOriginalCExtra_field_length = 0; // its length
    uint16_t FOriginalZip64_Extra_length = 0;  // 4 + data of the zip64 block in it, 0 when none
    uint16_t Fcompression_method = 0;          // (cl)
};
