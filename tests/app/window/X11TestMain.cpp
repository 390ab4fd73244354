// The shell's real-window tests: a private X server (Xvfb) for the whole program, Qt on its xcb
// platform, and no user's JACK server.

#include "tests/support/XvfbServer.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as ctest's discovery does) needs no X server.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    ::setenv("JACK_DEFAULT_SERVER", ("tarvessa-shell-x11-test-" + std::to_string(::getpid())).c_str(), 1);
    testsupport::XvfbServer xvfb(1280, 1024);
    if (!xvfb.running()) {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
