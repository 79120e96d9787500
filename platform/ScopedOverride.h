// ScopedOverride.h -- a value put in place for the life of an object, then the previous one back
// (the overrides that tests make of the program's settings places, pages and interfaces).
#pragma once

#include <utility>

namespace platform {

template <typename T> class TScopedOverride
{
public:
    TScopedOverride(T& slot, T value) : FSlot(slot), FPrevious(std::move(slot)) { FSlot = std::move(value); }
    ~TScopedOverride() { FSlot = std::move(FPrevious); }
    TScopedOverride(const TScopedOverride&) = delete;
    TScopedOverride& operator=(const TScopedOverride&) = delete;
    TScopedOverride(TScopedOverride&&) = delete;
    TScopedOverride& operator=(TScopedOverride&&) = delete;

private:
    T& FSlot;
    T FPrevious;
};

} // namespace platform
