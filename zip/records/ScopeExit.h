// ScopeExit.h -- runs a piece of clean-up when a scope ends, also when an exception leaves it.
#pragma once

#include <utility>

template <typename F> class TScopeExit
{
public:
    explicit TScopeExit(F action) : FAction(std::move(action)) {}
    ~TScopeExit() { FAction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F FAction;
};
