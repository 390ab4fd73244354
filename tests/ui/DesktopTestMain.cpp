// The desktop tests run real windows on a private X server (Xvfb) that lives as long as the
// program; the QApplication talks to it over Qt's xcb platform.
#include "tests/ui/DesktopTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string_view>

testsupport::XvfbServer* uitest::desktop = nullptr;

int main(int argc, char** argv) {
    // Listing the tests (at build time) needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--gtest_list_tests") {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    testsupport::XvfbServer xvfb(1280, 1024);
    if (!xvfb.running()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    uitest::desktop = &xvfb;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // As the program does: only the editor's view is a native window.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
