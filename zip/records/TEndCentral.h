// TEndCentral.h -- end-of-central-directory record and its zip64 companions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Stream.h"
#include "zip/records/Persistent.h"
#include "zip/records/ZipRecords.h"

class TEndCentral : public TPersistent
{
public:
    TEndCentral();
    ~TEndCentral() override;
    TEndCentral(const TEndCentral&) = delete;
    TEndCentral& operator=(const TEndCentral&) = delete;

    std::string ClassName() const override { return "TEndCentral"; }
    // Defaults; the zip64 records are kept.
    void Clear();
    // Copies the held record, the comment bytes and ZipCommentPos, and the zip64 records when the
    // source has them; not Modified. Any other class raises EConvertError.
    void Assign(const TPersistent& source) override;
    void AssignTo(TPersistent& dest) const override;

    // False when the archive is 1 to 21 bytes long, its tail cannot be read whole, or no end
    // signature lies in its last 65557 bytes. A 0-byte archive is an archive without entries.
    // The comment is read as far as the file holds it; ZipCommentPos says where it is.
    bool ReadFromStream(platform::TStream& s);
    // Adds the zip64 records only when a held field carries its marker. Raises ENotEnoughRoom
    // when the stream takes fewer bytes.
    void SaveToStream(platform::TStream& s);

    // Values above 0xFFFE (counts, disks) or from 0xFFFFFFFF (size, offset) go to the zip64 end
    // record; the held field keeps the marker.
    uint32_t this_disk() const;
    void set_this_disk(uint32_t value);
    uint32_t start_central_disk() const;
    void set_start_central_disk(uint32_t value);
    uint32_t num_entries_this_disk() const;
    void set_num_entries_this_disk(uint32_t value);
    uint64_t num_entries() const;
    void set_num_entries(uint64_t value);
    uint64_t size_central() const;
    void set_size_central(uint64_t value);
    uint64_t offset_central() const;
    void set_offset_central(uint64_t value);
    uint16_t zip_comment_length() const { return Fecrec.zip_comment_length; }
    void set_zip_comment_length(uint16_t value) { Fecrec.zip_comment_length = value; }

    bool ZipHasComment() const { return Fecrec.zip_comment_length != 0; }
    int64_t ZipCommentPos() const { return FZipCommentPos; }
    void SetZipCommentPos(int64_t value) { FZipCommentPos = value; }
    const std::string& ZipComment() const { return FZipComment; }
    // Stores the bytes (at most 65535) and sets zip_comment_length to their count.
    void SetZipComment(const std::string& value);
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    uint64_t EndCentralSize() const { return EndOfCentralSize + Fecrec.zip_comment_length; }

    // The locator's values; 0 when there is none. Writing creates it.
    uint32_t num_disk_start_zip64_end_central() const;
    void set_num_disk_start_zip64_end_central(uint32_t value);
    uint64_t offset_zip64_end_central() const;
    void set_offset_zip64_end_central(uint64_t value);
    uint32_t num_disks() const;
    void set_num_disks(uint32_t value);

    const TEndOfCentral& Record() const { return Fecrec; }
    const TZip64EndOfCentral* Zip64EndOfCentral() const { return FZip64EOC.get(); }
    const TZip64EndOfCentralLocator* Zip64Locator() const { return FZip64EOCL.get(); }

private:
    TZip64EndOfCentral& Zip64EOC();
    TZip64EndOfCentralLocator& Zip64EOCL();
    void CopyFrom(const TEndCentral& source);

    TEndOfCentral Fecrec; // as held: its fields may carry markers
    std::string FZipComment;
    int64_t FZipCommentPos = 0;
    bool FModified = false;
    std::unique_ptr<TZip64EndOfCentral> FZip64EOC;
    std::unique_ptr<TZip64EndOfCentralLocator> FZip64EOCL;
};
