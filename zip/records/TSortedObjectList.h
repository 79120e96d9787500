// TSortedObjectList.h -- an object list kept in the order of its Compare, found by binary search.
#pragma once

#include "zip/records/TObjectList.h"

enum TDuplicates {
    dupIgnore, // an equal item is not added; it stays with its caller
    dupAccept, // an equal item goes in front of the equal ones
    dupError,  // an equal item raises EListError "Duplicate Object index"
};

class TSortedObjectList : public TObjectList
{
public:
    explicit TSortedObjectList(TDuplicates withDuplicates);

    std::string ClassName() const override { return "TSortedObjectList"; }
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates value) { FDuplicates = value; }

    // Always raises EListError "Cannot <Put> an Object in a sorted list!".
    void Put(int index, TPersistent* item) override;
    // As Insert; answers the item's index, or -1 when dupIgnore left it with the caller.
    int AddObject(TPersistent* item) override;
    // The index is ignored: Search gives the place.
    void Insert(int index, TPersistent* item) override;
    // The index of an item equal to key, -1 when none.
    int IndexOf(const TPersistent* key) const override;

    virtual const TPersistent* KeyOf(const TPersistent* item) const { return item; }
    // key1 is the item in the list, key2 the one being placed or sought.
    virtual int Compare(const TPersistent* key1, const TPersistent* key2) const = 0;
    // True when an equal item exists. index is its place, or where the key would go; with
    // dupAccept the first place whose item does not compare less than the key.
    virtual bool Search(const TPersistent* key, int& index) const;

private:
    int InsertSorted(TPersistent* item);

    TDuplicates FDuplicates;
};
