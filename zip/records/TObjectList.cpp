// TObjectList.cpp -- a growable list of references to objects that live elsewhere.
#include "zip/records/TObjectList.h"

#include <algorithm>
#include <cmath>

#include "zip/records/ZipExceptions.h"

// Keeps raw pointers in a vector whose size equals FCapacity, of which the first FCount slots are
// in use. Get, Put and IndexOf look at the used slots alone, while AddObject and Insert call Grow
// once no spare slot is left. Both growing and explicit sizing go through SetCapacity, which keeps
// the vector and FCapacity in step.
TObjectList::TObjectList() = default;

TObjectList::~TObjectList() = default;

void TObjectList::IndexError(int index) const { throw EListError(ztListIndexOutOfBounds, index); }

void TObjectList::SetCapacity(int value)
{
    if (value == FCapacity) {
        return;
    }
    // A negative value fails here too, since FCount is at least 0, so the casts to size_t below
    // cannot wrap.
    if (value < FCount || value > MaxListSize) {
        IndexError(value);
    }
    // The capacity is the list's own number, grown as the list's rule says; the storage behind
    // it grows geometrically, so a directory of many entries is not copied once per step.
    if (static_cast<size_t>(value) > FList.capacity()) {
        FList.reserve(std::max(static_cast<size_t>(value), FList.capacity() * 2));
    }
    FList.resize(static_cast<size_t>(value), nullptr);
    if (value < FCapacity) {
        FList.shrink_to_fit();
    }
    FCapacity = value;
}

// From empty the capacity runs 4, 8, 16, 20, 24, 29. At MaxListSize it asks for one more, which
// SetCapacity refuses with EListError.
void TObjectList::Grow()
{
    int delta;
    if (FCapacity <= 4) {
        delta = 4;
    } else if (FCapacity <= 8) {
        delta = 8;
    } else {
        delta = static_cast<int>(std::lround(std::sqrt(static_cast<double>(FCapacity))));
    }
    const int grown = FCapacity < MaxListSize ? std::min(FCapacity + delta, MaxListSize) : FCapacity + 1;
    SetCapacity(grown);
}

TPersistent* TObjectList::Get(int index) const
{
    if (index < 0 || index >= FCount) {
        IndexError(index);
    }
    return FList[static_cast<size_t>(index)];
}

void TObjectList::Put(int index, TPersistent* item)
{
    if (index < 0 || index >= FCount) {
        IndexError(index);
    }
    FList[static_cast<size_t>(index)] = item;
}

int TObjectList::AddObject(TPersistent* item)
{
    if (FCount == FCapacity) {
        Grow();
    }
    FList[static_cast<size_t>(FCount)] = item;
    return FCount++;
}

void TObjectList::Insert(int index, TPersistent* item)
{
    if (index < 0 || index > FCount) {
        IndexError(index);
    }
    if (FCount == FCapacity) {
        Grow();
    }
    // Taken after Grow, which may move the storage and invalidate iterators.
    const auto at = FList.begin() + index;
    // Ranges overlap, so the last item moves first. With index == FCount nothing moves.
    std::move_backward(at, FList.begin() + FCount, FList.begin() + FCount + 1);
    *at = item;
    ++FCount;
}

void TObjectList::Clear()
{
    FList.clear();
    FList.shrink_to_fit();
    FCount = 0;
    FCapacity = 0;
}

int TObjectList::IndexOf(const TPersistent* item) const
{
    // Stops at FCount; otherwise a search for null would match a spare slot.
    const auto end = FList.begin() + FCount;
    const auto found = std::find(FList.begin(), end, item);
    return found == end ? -1 : static_cast<int>(found - FList.begin());
}
