// The shell tests run without a display (Qt's offscreen platform) and never reach a user's JACK
// server.

#include <QApplication>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("JACK_DEFAULT_SERVER", ("tarvessa-shell-test-" + std::to_string(::getpid())).c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
