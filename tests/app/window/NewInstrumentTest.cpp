// File > New Instrument...: the dialog lists the catalogue, opens the chosen instrument in a new
// window, finds more with the program's own scan (progress and results shown), in three languages.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/CommandIds.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "instrument/InstrumentCatalogue.h"
#include "platform/RegistryStore.h"
#include "resources/Translations.h"
#include "ui/NewInstrumentDialog.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using shelltest::ShellEnvironment;

// Starts the application on the default environment, whose catalogue holds the fixture as
// "Tarvessa", so each test begins with one open window.
class NewInstrumentTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
    void SetUp() override { ASSERT_TRUE(app.initInstance({})); }
    void TearDown() override { app.exitInstance(); }

    // Must be declared before app, which is built on env.engine. Members are destroyed in reverse
    // order, so the application goes first and the engine outlives it.
    ShellEnvironment env;
    CStandaloneApp app{env.engine};
};

// Compares the whole text of column 0, case included, and returns the first match or nullptr. The
// list keeps ownership of the row, so callers look it up again after a scan instead of holding on
// to an older pointer.
QTreeWidgetItem* rowNamed(QTreeWidget* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i);
    return nullptr;
}

}  // namespace

// Takes the whole path from the menu command through the modal dialog to a second window running
// the chosen instrument.
TEST_F(NewInstrumentTest, TheChosenInstrumentOpensInANewWindow) {
    const std::string name = instrumenttest::kFixtureName;
    // The entry is stored after SetUp has already started the application, so the dialog must pick
    // it up when it opens, not from a list read at the start.
    auto store = platform::openInstrumentCatalogueStore();
    ASSERT_TRUE(store->apply({platform::StoreEdit::write(name, "installdir", instrumenttest::kPluginDir),
                              platform::StoreEdit::write(name, "vendor", "Fixture Makers"),
                              platform::StoreEdit::write(name, "product", "The Fixture")}));
    // Menu actions are found by object name, which is "command" followed by the command's number.
    QAction* command =
        app.windows.front()->findChild<QAction*>(QStringLiteral("command%1").arg(commands::kFileNewInstrument));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));

    QStringList shown;
    // The command blocks in the dialog's own event loop, so the user's part is queued beforehand
    // and runs inside that loop. Triggering the command first would leave nobody to answer the
    // dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CNewInstrumentDialog*>(QApplication::activeModalWidget());
        // With no dialog up, shown stays empty and the comparison after the command reports it,
        // instead of a null pointer being followed.
        if (dialog == nullptr) return;
        QTreeWidgetItem* row = rowNamed(dialog->instrumentList(), QString::fromStdString(name));
        if (row != nullptr) {
            // The texts are copied while the dialog still exists; the comparison comes after it
            // has closed.
            for (int column = 0; column < 4; ++column) shown << row->text(column);
            dialog->instrumentList()->setCurrentItem(row);
        }
        // Clicked even when the row was not found, so that a missing row shows up as a failed
        // comparison below.
        dialog->openButton()->click();
    });
    command->trigger();

    EXPECT_EQ(shown, (QStringList{QString::fromStdString(name), QString::fromStdString(instrumenttest::kPluginDir),
                                  "Fixture Makers", "The Fixture"}));
    // Fatal, because the checks that follow take back() to be the newly opened window.
    ASSERT_EQ(app.windows.size(), 2u);
    CMainFrame* opened = app.windows.back();
    EXPECT_EQ(opened->instrumentName, name);
    // A slot of 0 or above means that the engine holds an instrument for this window.
    EXPECT_GE(opened->slot, 0);
    EXPECT_TRUE(opened->isVisible());
}

// Rejecting the dialog must leave just the window that SetUp opened.
TEST_F(NewInstrumentTest, CancellingOpensNothing) {
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<CNewInstrumentDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    app.onFileNewInstrument();
    EXPECT_EQ(app.windows.size(), 1u);
}

// The folder holds one loadable library and one text file with a library's extension, so a single
// scan shows both an added and a skipped result and the progress bar has a maximum of 2.
TEST_F(NewInstrumentTest, FindInstrumentsShowsItsProgressAndWhatItFound) {
    testsupport::TempDirectory plugins;
    // The copy gets a new file name because the catalogue name comes from it: Found.so must be
    // listed as "Found", which the dialog does not show beforehand.
    std::filesystem::copy_file(instrumenttest::kPluginDir + "/" + instrumenttest::kFixtureName + ".so",
                               plugins.file("Found.so"));
    // The temporary stream is destroyed at the end of this statement, so the text is written and
    // the file closed before the scan looks at it.
    std::ofstream(plugins.file("NoPlugin.so")) << "no library at all";
    shelltest::ScopedEnvironment vstPath{"VST_PATH", plugins.path()};

    CNewInstrumentDialog dialog(TARVESSA_PROGRAM);
    EXPECT_EQ(rowNamed(dialog.instrumentList(), "Found"), nullptr);
    std::vector<std::pair<int, int>> seen;  // value and maximum of the bar
    // The maximum is read at the moment of each change, so a pair such as (1, 2) says "one of two
    // files done" whatever the bar is set to later.
    QObject::connect(dialog.progressBar(), &QProgressBar::valueChanged,
                     [&](int value) { seen.emplace_back(value, dialog.progressBar()->maximum()); });
    QSignalSpy finished(&dialog, &CNewInstrumentDialog::scanFinished);
    dialog.findButton()->click();
    // Checked straight after the click, before the event loop runs again: a second scan cannot be
    // started while the first is under way.
    EXPECT_FALSE(dialog.findButton()->isEnabled());
    // The scan runs on after click() returns. wait() spins the event loop until the signal arrives
    // and gives false after 120000 ms, that is two minutes.
    ASSERT_TRUE(finished.wait(120000));

    EXPECT_NE(std::find(seen.begin(), seen.end(), std::make_pair(1, 2)), seen.end()) << "the bar counts the files";
    QStringList results;
    for (int i = 0; i < dialog.scanResults()->count(); ++i) results << dialog.scanResults()->item(i)->text();
    EXPECT_TRUE(results.contains(QStringLiteral("Added: Found (%1)").arg(QString::fromStdString(plugins.path()))))
        << results.join('\n').toStdString();
    // filter() matches part of a line, so any text after the path is accepted, but exactly one
    // line may name this file.
    EXPECT_TRUE(
        results.filter(QStringLiteral("Skipped: %1").arg(QString::fromStdString(plugins.file("NoPlugin.so")))).size() ==
        1)
        << results.join('\n').toStdString();
    // The new row must appear in the dialog that is already open.
    EXPECT_NE(rowNamed(dialog.instrumentList(), "Found"), nullptr);
    EXPECT_TRUE(dialog.findButton()->isEnabled());
}

TEST_F(NewInstrumentTest, FindInstrumentsFillsTheVendorAndProductOfWhatItFound) {
    // Two Debian instruments: one the scan adds, one an installer registered without a word on
    // who made it.
    const std::string added = "/usr/lib/vst/Kars-vst.so";
    const std::string registered = "/usr/lib/vst/Nekobi-vst.so";
    // The test needs both system libraries and is skipped, not failed, where one is absent.
    if (!std::filesystem::exists(added) || !std::filesystem::exists(registered))
        GTEST_SKIP() << "the Debian instruments are not installed";
    testsupport::TempDirectory plugins;
    // Links instead of the system folder itself keep the scanned folder down to these two
    // instruments.
    std::filesystem::create_symlink(added, plugins.file("Kars-vst.so"));
    std::filesystem::create_symlink(registered, plugins.file("Nekobi-vst.so"));
    // Registers a name and a folder and nothing else, which is why the vendor column is checked to
    // be empty before the scan.
    env.catalogue.add("Nekobi-vst", plugins.path());
    shelltest::ScopedEnvironment vstPath{"VST_PATH", plugins.path()};

    CNewInstrumentDialog dialog(TARVESSA_PROGRAM);
    QTreeWidgetItem* before = rowNamed(dialog.instrumentList(), "Nekobi-vst");
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->text(2).isEmpty());
    QSignalSpy finished(&dialog, &CNewInstrumentDialog::scanFinished);
    dialog.findButton()->click();
    ASSERT_TRUE(finished.wait(120000));

    // Rows are looked up afresh after the scan. Column 2 is the vendor and column 3 the product;
    // the new entry and the one registered earlier must both have them.
    for (const char* name : {"Kars-vst", "Nekobi-vst"}) {
        QTreeWidgetItem* row = rowNamed(dialog.instrumentList(), QString::fromLatin1(name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_FALSE(row->text(2).isEmpty()) << name;
        EXPECT_FALSE(row->text(3).isEmpty()) << name;
    }
}

// The texts are checked on a dialog built after the translations were installed. English comes
// last, so the application is left with English texts for tests that run later in the same
// process.
TEST_F(NewInstrumentTest, TheDialogSpeaksFrenchAndJapanese) {
    struct Case {
        QLocale locale;
        const char* title;
        const char* find;
        const char* open;
    };
    const Case cases[] = {
        {QLocale(QLocale::French, QLocale::France), "Nouvel instrument", "Rechercher des instruments", "Ouvrir"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "新規インストゥルメント", "インストゥルメントを検索", "開く"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "New Instrument", "Find Instruments", "Open"},
    };
    for (const Case& c : cases) {
        installTranslations(*qApp, c.locale);
        CNewInstrumentDialog dialog(TARVESSA_PROGRAM);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog.findButton()->text(), QString::fromUtf8(c.find));
        EXPECT_EQ(dialog.openButton()->text(), QString::fromUtf8(c.open));
    }
}
