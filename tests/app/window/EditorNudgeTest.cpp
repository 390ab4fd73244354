// Editors wrapped for Wine place their clicks right only after the host window was configured
// once they are in it: the window grows by one pixel and back, once, when it is on screen.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using shelltest::Installed;
using shelltest::ShellEnvironment;

// The widths the window was given, as the X server configured it.
class WidthLog final : public QObject {
public:
    std::vector<int> widths;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) widths.push_back(static_cast<QResizeEvent*>(event)->size().width());
        return false;
    }
};

// Whether the window was one pixel wider than it is now, and how often.
int nudges(const WidthLog& log, int width) {
    return static_cast<int>(std::count(log.widths.begin(), log.widths.end(), width + 1));
}

bool runEventsUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    return testsupport::waitUntil(limit, [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return condition();
    });
}

TEST(EditorNudgeTest, AWindowWithAnEditorGrowsByOnePixelAndBackOnceOnScreen) {
    ShellEnvironment env{Installed::BundledTarvessa};
    CStandaloneApp app{env.engine};
    ASSERT_TRUE(app.initInstance({}));
    CMainFrame* shown = app.windows.front();
    WidthLog shownLog;
    shown->installEventFilter(&shownLog);
    // A second window hidden as soon as it is made, as a session's hidden windows are.
    CMainFrame* hidden = app.newInstrumentWindow(CStandaloneApp::kDefaultInstrument);
    ASSERT_NE(hidden, nullptr);
    hidden->hide();
    WidthLog hiddenLog;
    hidden->installEventFilter(&hiddenLog);

    const auto settled = [](CMainFrame* window, const WidthLog& log) {
        return nudges(log, window->width()) == 1 && log.widths.back() == window->width();
    };
    EXPECT_TRUE(runEventsUntil(std::chrono::seconds(20), [&] { return settled(shown, shownLog); }))
        << "widths: " << ::testing::PrintToString(shownLog.widths);
    EXPECT_EQ(nudges(hiddenLog, hidden->width()), 0) << "not while hidden";

    hidden->show();
    EXPECT_TRUE(runEventsUntil(std::chrono::seconds(20), [&] { return settled(hidden, hiddenLog); }))
        << "widths: " << ::testing::PrintToString(hiddenLog.widths);
    // Once only: shown again later, the window keeps its size.
    hidden->hide();
    hidden->show();
    runEventsUntil(std::chrono::milliseconds(1000), [] { return false; });
    EXPECT_EQ(nudges(hiddenLog, hidden->width()), 1);
    app.exitInstance();
}

}  // namespace
