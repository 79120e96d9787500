// TObjectList.h -- a growable list of references to objects that live elsewhere.
#pragma once

#include <string>
#include <vector>

#include "zip/records/Persistent.h"

class TObjectList : public TPersistent
{
public:
    static constexpr int MaxListSize = 0x1FFFFFFE;

    TObjectList();
    // Never frees an object: the list only refers to them.
    ~TObjectList() override;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    std::string ClassName() const override { return "TObjectList"; }

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    // Below Count or above MaxListSize raises EListError "List index out of bounds (%d)".
    void SetCapacity(int value);

    // Index outside 0 .. Count - 1 raises EListError "List index out of bounds (%d)".
    TPersistent* Get(int index) const;
    virtual void Put(int index, TPersistent* item);
    TPersistent* First() const { return Get(0); }
    TPersistent* Last() const { return Get(FCount - 1); }

    // Appends (growing first when full); answers the item's index.
    virtual int AddObject(TPersistent* item);
    // 0 <= index <= Count, else EListError; the items from index on move up by one.
    virtual void Insert(int index, TPersistent* item);
    // Count and capacity 0.
    virtual void Clear();
    // The index of the item itself, -1 when it is not in the list.
    virtual int IndexOf(const TPersistent* item) const;

protected:
    [[noreturn]] virtual void IndexError(int index) const;
    // Capacity steps: +4 up to 4, +8 up to 8, then + the rounded square root.
    virtual void Grow();

private:
    std::vector<TPersistent*> FList; // its size is the capacity
    int FCount = 0;
    int FCapacity = 0;
};
