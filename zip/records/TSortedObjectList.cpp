// TSortedObjectList.cpp -- an object list kept in the order of its Compare, found by binary search.
#include "zip/records/TSortedObjectList.h"

#include "zip/records/ZipExceptions.h"

// Finds places by binary search with the subclass's Compare, so the order holds only while Compare
// and the listed keys stay the same. AddObject and Insert both end in InsertSorted, where
// FDuplicates decides about equal items.
TSortedObjectList::TSortedObjectList(TDuplicates withDuplicates) : FDuplicates(withDuplicates) {}

void TSortedObjectList::Put(int, TPersistent*) { throw EListError(ztCannotPutSorted); }

bool TSortedObjectList::Search(const TPersistent* key, int& index) const
{
    int lo = 0;
    int hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
        const int c = Compare(KeyOf(Get(mid)), key);
        if (c < 0) {
            lo = mid + 1;
        } else {
            // With dupAccept the search goes on to the left: for key 20 in 10, 20, 20, 30 it hits
            // index 1, then rules out 0 and answers 1.
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != dupAccept) {
                    // Now lo exceeds hi, which ends the loop with index at the match.
                    lo = mid;
                }
            }
        }
    }
    index = lo;
    return found;
}

int TSortedObjectList::InsertSorted(TPersistent* item)
{
    int place = 0;
    if (Search(KeyOf(item), place)) {
        if (FDuplicates == dupIgnore) {
            return -1;
        }
        if (FDuplicates == dupError) {
            throw EListError(ztDuplicateObject);
        }
    }
    // Named explicitly because the virtual Insert would come straight back here.
    TObjectList::Insert(place, item);
    return place;
}

int TSortedObjectList::AddObject(TPersistent* item) { return InsertSorted(item); }

void TSortedObjectList::Insert(int, TPersistent* item) { InsertSorted(item); }

int TSortedObjectList::IndexOf(const TPersistent* key) const
{
    int index = 0;
    return Search(key, index) ? index : -1;
}
