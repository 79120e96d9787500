// TestMain.cpp -- the GUI tests' main(): the program's own application object, then GoogleTest.
#include "app/TLarkotApplication.h"

#include "WaylandTests.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <unistd.h>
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

namespace {

// The offscreen platform's screens as a teacher's desk has them: a 1280x1024 primary screen at
// the origin and a second one to its left (Qt's own default is one screen of 800x600, smaller
// than the window's design size). The platform sorts the screens by name; the first is the primary one.
constexpr const char* OffscreenScreens =
    R"({"screens": [)"
    R"({"name": "Screen-1", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1},)"
    R"({"name": "Screen-2", "x": -1024, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "dpr": 1}]})";

// Writes the screens to a file of their own and names it to the platform; the file goes at exit.
void UseOffscreenScreens()
{
    static std::string path;
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/larkot-screens-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        return;
    }
    const std::string text = OffscreenScreens;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        return;
    }
    std::atexit([] { unlink(path.c_str()); });
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + path.c_str());
}

} // namespace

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        UseOffscreenScreens();
    }
    TLarkotApplication app(argc, argv); // with its general error report, as in the program
    return RUN_ALL_TESTS();
}
