// TestMain.cpp -- the GUI tests' main(): the program's own application object, then GoogleTest.
#include "app/TLarkotApplication.h"

#include <QtGlobal>
#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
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
