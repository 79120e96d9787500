// EntryListTest.cpp -- the entry lists: ownership, growth, binary search and the sort orders.
#include "zip/records/TSortedZip.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "zip/records/ZipExceptions.h"

namespace {

// Splits at the last slash, which stays with the folder: "docs/report.pdf" becomes "docs/" and
// "report.pdf". A name without a slash leaves the directory unset.
std::unique_ptr<TZipHeaderInfo> Entry(const std::string& fullName, uint64_t offset = 0, uint32_t dosDate = 0)
{
    auto entry = std::make_unique<TZipHeaderInfo>();
    const size_t slash = fullName.rfind('/');
    if (slash != std::string::npos) {
        entry->set_directory(fullName.substr(0, slash + 1));
    }
    entry->set_filename(fullName.substr(slash == std::string::npos ? 0 : slash + 1));
    entry->set_relative_offset(offset);
    entry->set_last_mod_file_date_time(dosDate);
    return entry;
}

template <typename TList> std::vector<std::string> Names(const TList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) {
        names.push_back(list.Items(i)->FullName());
    }
    return names;
}

// Only EListError is turned into text; any other exception passes through and fails the test.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EListError& e) {
        return e.what();
    }
    return "no error";
}

// counts its destructions, to see who frees it
class TCounted : public TPersistent
{
public:
    // The counter is held by reference and must outlive the object, since the destructor writes to
    // it.
    explicit TCounted(int& destroyed) : FDestroyed(destroyed) {}
    ~TCounted() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

// A real entry, which the typed lists accept, unlike TCounted. The offset matters because it is
// the key of the default sort order: two entries with the same offset are duplicates.
class TCountedEntry : public TZipHeaderInfo
{
public:
    TCountedEntry(int& destroyed, uint64_t offset) : FDestroyed(destroyed) { set_relative_offset(offset); }
    ~TCountedEntry() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

} // namespace

TEST(SortedZip, ByNameRefusesNamesThatDifferOnlyInAsciiCase)
{
    TSortedZip list(dupError);
    list.SetSortMode(ByName);
    list.Add(Entry("docs/report.pdf"));
    EXPECT_EQ(ErrorOf([&] { list.Add(Entry("DOCS/REPORT.PDF")); }), "Duplicate Object index");
    list.Add(Entry("\xC3\xA6rlig.txt"));
    EXPECT_NO_THROW(list.Add(Entry("\xC3\x86rlig.txt"))); // Æ and æ are different letters
    EXPECT_EQ(list.Count(), 3);
}

TEST(SortedZip, ByNameComparesUnderscoreWithUpperCaseLetters)
{
    TSortedZip list(dupError);
    list.SetSortMode(ByName);
    list.Add(Entry("a_b"));
    list.Add(Entry("ab"));
    list.Add(Entry("a"));
    list.Add(Entry("B"));
    // The order shows that letters are compared in upper case: '_' is 0x5F and 'B' is 0x42, so
    // "ab" comes before "a_b". In lower case 'b' would be 0x62 and the two would change places.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "ab", "a_b", "B"}));
}

TEST(SortedZip, ByNoneIsTheOrderOfTheLocalHeaders)
{
    TSortedZip list(dupError);
    list.Add(Entry("c", 300));
    list.Add(Entry("a", 100));
    // Cut to 32 bits this offset would be 0 and sort first; it must come last.
    list.Add(Entry("far", 0x100000000));
    list.Add(Entry("b", 200));
    // No sort mode was set, so this is also the list's default order.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "far"}));
    EXPECT_EQ(ErrorOf([&] { list.Add(Entry("other", 200)); }), "Duplicate Object index");
    EXPECT_EQ(list.Count(), 4);
    EXPECT_TRUE(list.isZip64()); // the entry beyond 4 GiB has a zip64 extension
}

TEST(SortedZip, ByDateIsNewestFirstAndKeepsTheOrderOfEqualDates)
{
    constexpr uint32_t older = 0x58210000;   // 1 January 2024
    constexpr uint32_t newer = 0x58220000;   // 2 January 2024
    constexpr uint32_t invalid = 0x58200000; // day 0: counts as date 0, the oldest
    TSortedZip list(dupAccept);
    list.SetSortMode(ByDate);
    list.Add(Entry("first", 1, older));
    list.Add(Entry("bad", 2, invalid));
    list.Add(Entry("second", 3, older));
    list.Add(Entry("third", 4, older));
    list.Add(Entry("newest", 5, newer));
    // The three entries of equal date stay in the order in which they were added, although
    // dupAccept otherwise puts a later equal entry in front.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"newest", "first", "second", "third", "bad"}));
}

TEST(SortedZip, SizeAndRateOrdersAreLargestFirst)
{
    TSortedZip bySize(dupAccept);
    bySize.SetSortMode(ByUnCompressedSize);
    // Declared after the owning list and so destroyed before it, while its entries are still
    // alive.
    TZipEntryView byRate(dupAccept); // a view of the entries bySize owns
    byRate.SetSortMode(ByRate);
    // Pairs of compressed and uncompressed size. The pair {0, 0} has no ratio to compute and
    // counts as rate 0; 10 bytes out of 4 GiB also come down to 0.
    const uint64_t sizes[][2] = {{50, 100}, {10, 0x100000000}, {0, 0}, {100, 100}, {30, 100}};
    int n = 0;
    for (const auto& size : sizes) {
        auto entry = Entry("e" + std::to_string(n), static_cast<uint64_t>(n));
        ++n;
        entry->set_compressed_size(size[0]);
        entry->set_uncompressed_size(size[1]);
        // The view must get its pointer first: the move in the next statement leaves entry empty.
        byRate.AddObject(entry.get());
        bySize.Add(std::move(entry));
    }
    // e0, e3 and e4 are all 100 bytes long and keep the order in which they were added.
    EXPECT_EQ(Names(bySize), (std::vector<std::string>{"e1", "e0", "e3", "e4", "e2"}));
    // rates 100, 50, 30, 0, 0: equal rates compare equal, and dupAccept puts the later one first
    EXPECT_EQ(Names(byRate), (std::vector<std::string>{"e3", "e0", "e4", "e2", "e1"}));
}

TEST(SortedObjectList, DuplicatePolicies)
{
    TSortedZip accept(dupAccept);
    accept.SetSortMode(ByFileName);
    accept.Add(Entry("x"));
    auto equal = Entry("X");
    TZipHeaderInfo* equalPtr = equal.get();
    EXPECT_EQ(accept.Add(std::move(equal)), 0); // in front of the equal one
    EXPECT_EQ(accept.Items(0), equalPtr);
    int index = -1;
    // The temporary entry lives until the end of the whole expression, so the pointer is valid
    // throughout the search.
    EXPECT_TRUE(accept.Search(Entry("x").get(), index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(accept.Search(Entry("y").get(), index));
    // On a miss the index is the place where the entry would go: behind the two equal ones, at 2.
    EXPECT_EQ(index, 2);

    TZipEntryView ignore(dupIgnore);
    ignore.SetSortMode(ByFileName);
    auto kept = Entry("x");
    ignore.AddObject(kept.get());
    auto refused = Entry("X");
    EXPECT_EQ(ignore.AddObject(refused.get()), -1); // left with its caller, not freed
    EXPECT_EQ(refused->filename(), "X");
    EXPECT_EQ(ignore.Count(), 1);
    EXPECT_EQ(ignore.IndexOf(refused.get()), 0); // by key: the equal entry
}

TEST(ObjectList, CapacityGrowsFromZipInItsSteps)
{
    TObjectList list;
    // One object on the stack is added again and again; the plain list neither looks for
    // duplicates nor frees its items.
    TZipHeaderInfo item;
    std::vector<int> capacities;
    for (int i = 0; i < 53; ++i) {
        const int before = list.Capacity();
        list.AddObject(&item);
        if (list.Capacity() != before) {
            capacities.push_back(list.Capacity());
        }
    }
    // The first steps reach 16 by doubling, then each adds a little more: 4, 4, 5, 5, 6, 6 and 7.
    // The last step comes with the 47th item, and the 53rd fills the list exactly.
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 20, 24, 29, 34, 40, 46, 53}));
}

TEST(ObjectList, OutOfBoundsMessages)
{
    TSortedZip list(dupError);
    list.Add(Entry("a", 1));
    list.Add(Entry("b", 2));
    list.Add(Entry("c", 3));
    EXPECT_EQ(ErrorOf([&] { list.Get(3); }), "List index out of bounds (3)");
    EXPECT_EQ(ErrorOf([&] { list.Get(-1); }), "List index out of bounds (-1)");
    // A capacity below the three entries held is refused instead of cutting the list, and the
    // checks below show that count and capacity stay as they were.
    EXPECT_EQ(ErrorOf([&] { list.SetCapacity(2); }), "List index out of bounds (2)");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Capacity(), 4);
    EXPECT_EQ(list.Last()->ClassName(), "TZipHeaderInfo");
    // Replacing an item by index could break the sort order, so a sorted list refuses it.
    EXPECT_EQ(ErrorOf([&] { list.Put(0, nullptr); }), "Cannot <Put> an Object in a sorted list!");
    EXPECT_EQ(ZipTextFormat(ztIndexOutOfRange, 3), "Index 3 is out of range");
    EXPECT_EQ(EListError(ztIndexOutOfRange, 7).what(), std::string("Index 7 is out of range"));

    TObjectList plain;
    // In an empty list 0 is the only valid place to insert.
    EXPECT_EQ(ErrorOf([&] { plain.Insert(1, nullptr); }), "List index out of bounds (1)");
    EXPECT_EQ(ErrorOf([&] { plain.SetCapacity(TObjectList::MaxListSize + 1); }),
              "List index out of bounds (536870911)");
}

TEST(ObjectList, InsertMovesTheRestUp)
{
    TObjectList list;
    TZipHeaderInfo a, b, c;
    list.AddObject(&a);
    list.AddObject(&c);
    list.Insert(1, &b);
    // An index equal to the count is valid and appends.
    list.Insert(3, &a);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Get(0), &a);
    EXPECT_EQ(list.Get(1), &b);
    EXPECT_EQ(list.Get(2), &c);
    EXPECT_EQ(list.Get(3), &a);
}

TEST(ObjectList, OwningListFreesItsEntriesViewsAndClearDoNot)
{
    int destroyed = 0;
    {
        TSortedZip owning(dupError);
        owning.Add(std::make_unique<TCountedEntry>(destroyed, 1));
        owning.Add(std::make_unique<TCountedEntry>(destroyed, 2));
        TZipEntryView view(dupAccept);
        view.ShowAll(owning);
        EXPECT_EQ(view.Count(), 2);
    }
    // Two, not four: the view also held both entries but freed neither.
    EXPECT_EQ(destroyed, 2);

    // Lives on the stack, so a list that freed it would delete memory that never came from new.
    // The same goes for keptEntry.
    TCounted kept(destroyed);
    {
        TObjectList viewing;
        viewing.AddObject(&kept);
    }
    TCountedEntry keptEntry(destroyed, 3);
    {
        TZipEntryView viewing(dupError);
        viewing.AddObject(&keptEntry);
    }
    EXPECT_EQ(destroyed, 2);

    auto item = std::make_unique<TCounted>(destroyed);
    TObjectList cleared;
    cleared.AddObject(item.get());
    cleared.Clear();
    EXPECT_EQ(cleared.Count(), 0);
    // Clear gives up the storage as well as the items, while the item itself still belongs to its
    // unique_ptr.
    EXPECT_EQ(cleared.Capacity(), 0);
    EXPECT_EQ(destroyed, 2);
}

TEST(SortedZip, RefusedEntryIsFreedAndOnlyEntriesAreTaken)
{
    TSortedZip list(dupError);
    list.Add(Entry("a", 1));
    int destroyed = 0;
    // Both entries have offset 1, the key of the default order. Ownership has passed to the list
    // before the duplicate is noticed, so the list must free the entry.
    EXPECT_THROW(list.Add(std::make_unique<TCountedEntry>(destroyed, 1)), EListError);
    EXPECT_EQ(destroyed, 1); // the refused entry is freed, no leak
    EXPECT_EQ(list.Count(), 1);
    TZipEntryView view(dupError);
    // AddObject takes any TPersistent, so only a check at run time can keep an object that is no
    // entry out of the view.
    TCounted other(destroyed);
    EXPECT_THROW(view.AddObject(&other), EConvertError);
    EXPECT_FALSE(list.isZip64());
}
