// The generic editor in a window, with the fixture plug-in told to have no editor of its own and
// more parameters than fit: the window fitted around it, the rows scrolling, a moved slider
// marking the window modified, and a document's values shown when the document opens. The
// fixture names neither parameters nor programs but its current one, as many plug-ins do.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/ChildView.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "ui/CGenericEditor.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

constexpr int kParameters = 64;  // the fixture's most

class GenericEditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.fixture.config().hasEditor = 0;
        env.fixture.config().numParams = kParameters;
        ASSERT_TRUE(app.initInstance({}));
        window = app.windows.front();
        editor = window->view()->findChild<CGenericEditor*>();
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        for (CMainFrame* w : app.windows) env.engine.setModified(w->slot, false);
        app.exitInstance();
    }

    shelltest::ShellEnvironment env;
    CStandaloneApp app{env.engine};
    CMainFrame* window = nullptr;
    CGenericEditor* editor = nullptr;
};

TEST_F(GenericEditorWindowTest, ManyParametersScrollInAWindowFittedAroundThem) {
    ASSERT_EQ(editor->rowCount(), kParameters);
    EXPECT_EQ(editor->nameLabel(0)->text(), QStringLiteral("Parameter 1"));
    EXPECT_EQ(editor->slider(5)->value(), 50) << "the fixture's 0.05";
    EXPECT_EQ(editor->height(), CGenericEditor::kMaxVisibleHeight);
    EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_GT(editor->widget()->height(), editor->height());
    EXPECT_EQ(QSize(window->editorWidth, window->editorHeight), editor->size());
    EXPECT_EQ(window->view()->size(), editor->size());
    EXPECT_EQ(window->clientArea()->size(), QSize(editor->width(), window->view()->y() + editor->height()));
    EXPECT_EQ(editor->focusPolicy(), Qt::NoFocus) << "the computer keyboard stays the instrument's";
    EXPECT_EQ(editor->slider(0)->focusPolicy(), Qt::NoFocus);

    // The fixture names only its current program.
    auto* programs = window->findChild<QMenu*>(QStringLiteral("programMenu"));
    ASSERT_NE(programs, nullptr);
    emit programs->aboutToShow();
    ASSERT_EQ(programs->actions().size(), 1);
    EXPECT_EQ(programs->actions().front()->text(), QStringLiteral("1: Init"));
    EXPECT_TRUE(programs->actions().front()->isChecked());
}

TEST_F(GenericEditorWindowTest, AMovedSliderIsSavedAndTheDocumentOpensWithIt) {
    EXPECT_FALSE(env.engine.isModified(window->slot));
    editor->slider(40)->setValue(600);
    EXPECT_FLOAT_EQ(env.engine.getParameter(window->slot, 40), 0.6f);
    EXPECT_TRUE(env.engine.isModified(window->slot));

    const std::string path = env.data.file("generic.tavdoc");
    ASSERT_TRUE(window->saveDocument(path));
    ASSERT_TRUE(app.openDocument(path));
    ASSERT_EQ(app.windows.size(), 2u);
    auto* reopened = app.windows.back()->view()->findChild<CGenericEditor*>();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->slider(40)->value(), 600);
    EXPECT_EQ(reopened->slider(41)->value(), 410) << "the fixture's own 0.41";
    EXPECT_EQ(QSize(app.windows.back()->editorWidth, app.windows.back()->editorHeight), reopened->size());

    // Changed elsewhere: shown at the editor's next tick.
    env.engine.setParameter(app.windows.back()->slot, 41, 0.9f);
    reopened->idle();
    EXPECT_EQ(reopened->slider(41)->value(), 900);
}

}  // namespace
