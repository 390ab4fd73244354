/*
 * Supplies the widget tests with a recorder for message boxes, a check for missing glyphs, a
 * collector of the texts in a widget tree and an engine on a shaped test driver. The collector
 * pairs each text with its font, the two things the glyph check takes. The recorder and the engine
 * do their setting up in their constructors, so declaring one is enough.
 */
#include "tests/ui/UiTestSupport.h"

#include "instrument/VstInstrument.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGlyphRun>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace uitest {

// Takes the place of the current service and remembers it; the destructor puts it back. Nested
// recorders must therefore end in reverse order, as local variables do.
RecordedMessageBoxes::RecordedMessageBoxes() : previous_(platform::setMessageBoxService(this)) {}

RecordedMessageBoxes::~RecordedMessageBoxes() { platform::setMessageBoxService(previous_); }

// Returns at once with Ok, whichever buttons the request offers.
platform::MessageBoxAnswer RecordedMessageBoxes::show(const platform::MessageBoxRequest& request) {
    shown.push_back(request);
    return platform::MessageBoxAnswer::Ok;
}

bool drawsEveryGlyph(const QString& text, const QFont& font, QString* missing) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Lines are created until the text is used up; the body is empty because only the glyphs
    // matter, not the positions.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    bool all = true;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) {
            // When several fonts lack a glyph, the last one found is reported; when none does,
            // `missing` is left untouched.
            if (glyph == 0) {
                all = false;
                *missing = run.rawFont().familyName();
            }
        }
    }
    return all;
}

namespace {

void addMenuTexts(const QMenu& menu, std::vector<std::pair<QString, QFont>>& texts) {
    texts.emplace_back(menu.title(), menu.font());
    for (const QAction* action : menu.actions()) {
        // Separators usually have no text and are left out.
        if (!action->text().isEmpty()) texts.emplace_back(action->text(), menu.font());
        if (action->menu() != nullptr) addMenuTexts(*action->menu(), texts);
    }
}

}  // namespace

// Searches children at every depth and does not ask whether they are shown, so texts of hidden
// widgets are included.
std::vector<std::pair<QString, QFont>> visibleTexts(const QWidget& root) {
    std::vector<std::pair<QString, QFont>> texts;
    texts.emplace_back(root.windowTitle(), root.font());
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.emplace_back(label->text(), label->font());
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) texts.emplace_back(button->text(), button->font());
    for (const QComboBox* list : root.findChildren<QComboBox*>())
        for (int i = 0; i < list->count(); ++i) texts.emplace_back(list->itemText(i), list->font());
    for (const QMenuBar* bar : root.findChildren<QMenuBar*>())
        for (const QAction* action : bar->actions())
            if (action->menu() != nullptr) addMenuTexts(*action->menu(), texts);
    return texts;
}

namespace {

void shapeDriver(testdoubles::TestAsioDriverState& state, const DriverShape& shape) {
    state.inputs = shape.inputs;
    state.outputs = shape.outputs;
    state.minSize = shape.minSize;
    state.maxSize = shape.maxSize;
    state.preferredSize = shape.preferredSize;
    state.rates = shape.rates;
    state.rate = shape.rate;
}

}  // namespace

UiTestEngine::UiTestEngine(const DriverShape& shape, std::vector<miditest::FakeDevice> midiInDevices)
    : test(std::move(midiInDevices)) {
    // The shape is set before the driver is selected, so the selection already meets the chosen
    // channel counts and rates.
    shapeDriver(driver(), shape);
    EXPECT_EQ(test.selectTestDriver(), 0);
}

int UiTestEngine::openInstrument() { return engine().openInstrument(instrumenttest::kFixtureName); }

// The slot must hold an instrument: the pointer is dereferenced without a check.
VstInstrument& UiTestEngine::instrument(int slot) { return *engine().getInstrument(slot); }

}  // namespace uitest
