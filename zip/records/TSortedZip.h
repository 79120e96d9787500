// TSortedZip.h -- archive entries in one of eight orders: the directory that owns its entries, and
// the view that only refers to entries owned elsewhere.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "zip/records/TSortedObjectList.h"
#include "zip/records/TZipHeaderInfo.h"
#include "zip/records/ZipSortMode.h"

class TSortedZip;

// A sorted list of entries that live elsewhere (in a TSortedZip, or with the caller); it never
// frees one.
class TZipEntryView : public TSortedObjectList
{
public:
    explicit TZipEntryView(TDuplicates withDuplicates);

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
    TZipHeaderInfo* Items(int index) const { return static_cast<TZipHeaderInfo*>(Get(index)); }

    // Every entry of the directory, in this view's order; ByNone keeps the directory's own order.
    void ShowAll(const TSortedZip& directory);

    int Compare(const TPersistent* key1, const TPersistent* key2) const override;

private:
    TZipSortMode FSortMode = ByNone;
    time_t FFilesDate = 0;
    bool FIsZip64 = false;
};

// The sorted list that owns its entries: each one comes in by Add and lives as long as the list.
class TSortedZip : private TZipEntryView
{
public:
    explicit TSortedZip(TDuplicates withDuplicates);
    ~TSortedZip() override;

    using TZipEntryView::Capacity;
    using TZipEntryView::ClassName;
    using TZipEntryView::Count;
    using TZipEntryView::Duplicates;
    using TZipEntryView::filesdate;
    using TZipEntryView::Get;
    using TZipEntryView::IndexOf;
    using TZipEntryView::isZip64;
    using TZipEntryView::Items;
    using TZipEntryView::Last;
    using TZipEntryView::MaxListSize;
    using TZipEntryView::Put;
    using TZipEntryView::Search;
    using TZipEntryView::set_filesdate;
    using TZipEntryView::SetCapacity;
    using TZipEntryView::SetSortMode;
    using TZipEntryView::SortMode;

    // The list takes the entry when it is added; an entry that is refused (dupIgnore answers -1,
    // dupError raises) is freed here.
    int Add(std::unique_ptr<TZipHeaderInfo> entry);

private:
    std::vector<std::unique_ptr<TZipHeaderInfo>> FEntries; // in the order they came, not the list's
};
