// WaylandTests.h -- which window tests run once more on Qt's wayland platform (the ctest
// WaylandWindowTests, through run-on-wayland). Each test file names its own, beside its tests:
//     LARKOT_ALSO_ON_WAYLAND("ProgressTest.*");
// with a GoogleTest filter pattern. `test_app --wayland_filter` prints them all as one filter.
// The activation tests stay on offscreen: a Wayland client cannot activate its own window.
#pragma once

#include <string>

namespace app_test {

// Adds a filter pattern; answers a value only so that it can initialise a static object.
int AlsoOnWayland(const char* pattern);
// Every pattern added, joined with ':' for --gtest_filter.
std::string WaylandFilter();

} // namespace app_test

#define LARKOT_WAYLAND_JOIN2(a, b) a##b
#define LARKOT_WAYLAND_JOIN(a, b) LARKOT_WAYLAND_JOIN2(a, b)
#define LARKOT_ALSO_ON_WAYLAND(pattern)                                                                                \
    [[maybe_unused]] static const int LARKOT_WAYLAND_JOIN(AlsoOnWayland_, __LINE__) = app_test::AlsoOnWayland(pattern)
