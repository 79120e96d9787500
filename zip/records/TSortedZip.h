// TSortedZip.h -- the sorted list of archive entries, in one of eight orders.
#pragma once

#include <ctime>
#include <memory>

#include "zip/records/TSortedObjectList.h"
#include "zip/records/TZipHeaderInfo.h"

enum TZipSortMode {
    ByName,
    ByFileName,
    ByDirectoryName,
    ByDate,
    ByCompressedSize,
    ByUnCompressedSize,
    ByRate,
    ByNone, // the order of the local headers: disk, then offset
};

class TSortedZip : public TSortedObjectList
{
public:
    explicit TSortedZip(TDuplicates withDuplicates);

    std::string ClassName() const override { return "TSortedZip"; }
    // Set before entries are added: entries are not moved when it changes.
    TZipSortMode SortMode() const { return FSortMode; }
    void SetSortMode(TZipSortMode value) { FSortMode = value; }
    time_t filesdate() const { return FFilesDate; }
    void set_filesdate(time_t value) { FFilesDate = value; }
    // Some entry added so far had a zip64 extension; never turns false again.
    bool isZip64() const { return FIsZip64; }

    // Only TZipHeaderInfo objects; another class raises EConvertError.
    int AddObject(TPersistent* item) override;
    // AddObject for an entry held by unique_ptr: the list takes it when it is added; an entry
    // that is refused (dupIgnore answers -1, dupError raises) is freed here.
    int Add(std::unique_ptr<TZipHeaderInfo> entry);
    TZipHeaderInfo* Items(int index) const { return static_cast<TZipHeaderInfo*>(Get(index)); }

    int Compare(const TPersistent* key1, const TPersistent* key2) const override;

private:
    TZipSortMode FSortMode = ByNone;
    time_t FFilesDate = 0;
    bool FIsZip64 = false;
};
