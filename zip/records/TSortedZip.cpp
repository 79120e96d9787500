// TSortedZip.cpp -- the sort orders of archive entries, the view and the owning list.
#include "zip/records/TSortedZip.h"

#include <algorithm>
#include <cmath>

#include "platform/Numbers.h"
#include "platform/Text.h"
#include "zip/records/DosDateTime.h"

namespace {

// A DOS date that does not convert counts as time 0, so ByDate places such an entry after those
// with later dates.
time_t DateOf(const TZipHeaderInfo& entry)
{
    time_t t = 0;
    if (!DosDateTimeToDateTime(entry.last_mod_file_date_time(), t)) {
        return 0;
    }
    return t;
}

int RateOf(const TZipHeaderInfo& entry)
{
    return platform::PercentOf(static_cast<int64_t>(entry.compressed_size()),
                               static_cast<int64_t>(entry.uncompressed_size()));
}

// Compares instead of subtracting, because a difference of unsigned 64-bit offsets would wrap.
template <typename T> int Ascending(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

} // namespace

TZipEntryView::TZipEntryView(TDuplicates withDuplicates) : TSortedObjectList(withDuplicates) {}

int TZipEntryView::AddObject(TPersistent* item)
{
    // Compare casts without checking, so the class is tested before the item is placed. A null
    // item fails the cast as well and is reported as "nil".
    const auto* entry = dynamic_cast<const TZipHeaderInfo*>(item);
    if (!entry) {
        throw EConvertError("Cannot add a " + (item ? item->ClassName() : std::string("nil")) + " to a TSortedZip");
    }
    const int index = TSortedObjectList::AddObject(item);
    if (index >= 0 && !FIsZip64 && entry->Zip64Extended()) {
        FIsZip64 = true;
    }
    return index;
}

void TZipEntryView::ShowAll(const TSortedZip& directory)
{
    Clear();
    SetCapacity(directory.Count());
    for (int i = 0; i < directory.Count(); ++i) {
        // A sorted insert under ByNone would order by disk and offset, whatever order the
        // directory has.
        if (FSortMode == ByNone) {
            // The directory's own order: appended as it stands, past the sorted insert.
            TObjectList::AddObject(directory.Items(i)); // NOLINT(bugprone-parent-virtual-call)
        } else {
            // The view's own duplicate rule applies here: with dupIgnore it can end up with fewer
            // entries than the directory.
            AddObject(directory.Items(i));
        }
    }
}

int TZipEntryView::Compare(const TPersistent* key1, const TPersistent* key2) const
{
    const auto& a = *static_cast<const TZipHeaderInfo*>(key1);
    const auto& b = *static_cast<const TZipHeaderInfo*>(key2);
    switch (FSortMode) {
    case ByName:
        return platform::CompareTextAscii(a.FullName(), b.FullName());
    case ByFileName:
        return platform::CompareTextAscii(a.filename(), b.filename());
    case ByDirectoryName:
        return platform::CompareTextAscii(a.directory(), b.directory());
    // The next three never answer 0, so equal keys keep the order in which they were added.
    case ByDate:
        // Newest first. As equality is never reported, Search finds no match in these three modes:
        // IndexOf answers -1 and the duplicate rule does not come into play.
        return DateOf(b) > DateOf(a) ? 1 : -1;
    case ByCompressedSize:
        return b.compressed_size() > a.compressed_size() ? 1 : -1;
    case ByUnCompressedSize:
        return b.uncompressed_size() > a.uncompressed_size() ? 1 : -1;
    case ByRate:
        // Highest rate first. Equal rates do give 0, so here the duplicate rule decides whether a
        // second entry of the same rate gets in.
        return RateOf(b) - RateOf(a);
    case ByNone:
        break;
    }
    // Disk before offset: offset 900 on disk 0 precedes offset 10 on disk 1.
    const int byDisk = Ascending(a.disk_number_start(), b.disk_number_start());
    return byDisk != 0 ? byDisk : Ascending(a.relative_offset(), b.relative_offset());
}

TSortedZip::TSortedZip(TDuplicates withDuplicates) : TZipEntryView(withDuplicates) {}

// FEntries frees the entries before the base list goes; the list's leftover pointers are not
// followed.
TSortedZip::~TSortedZip() = default;

int TSortedZip::Add(std::unique_ptr<TZipHeaderInfo> entry)
{
    if (FEntries.size() == FEntries.capacity()) {
        // Room first, so that an entry cannot be listed and then lost to a failed push_back.
        FEntries.reserve(std::max<size_t>(16, FEntries.capacity() * 2));
    }
    // The list gets the raw pointer while entry still owns the object. On -1 or an exception entry
    // frees it on the way out; otherwise ownership moves to FEntries.
    const int index = AddObject(entry.get());
    if (index >= 0) {
        FEntries.push_back(std::move(entry));
    }
    return index;
}
