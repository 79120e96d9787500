// TestMain.cpp -- the GUI tests' main(): the program's own application object, then GoogleTest.
#include "app/TLarkotApplication.h"

#include "WaylandTests.h"

#include <QtGlobal>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <vector>

namespace app_test {

namespace {

std::vector<std::string>& Patterns()
{
    static std::vector<std::string> patterns;
    return patterns;
}

} // namespace

int AlsoOnWayland(const char* pattern)
{
    Patterns().emplace_back(pattern);
    return static_cast<int>(Patterns().size());
}

std::string WaylandFilter()
{
    std::string filter;
    for (const std::string& pattern : Patterns()) {
        filter += (filter.empty() ? "" : ":") + pattern;
    }
    return filter;
}

} // namespace app_test

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--wayland_filter") == 0) {
        std::cout << app_test::WaylandFilter() << "\n";
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // test discovery at build time, where there may be no display
    }
    // Headless unless a platform is asked for (the screenshot command asks for xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TLarkotApplication app(argc, argv); // with its general error report, as in the program
    return RUN_ALL_TESTS();
}
