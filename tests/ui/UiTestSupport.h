#pragma once
// What the widget tests share: message boxes recorded instead of shown, and an engine with a
// test ASIO driver whose channel counts, latency range and rates a test chooses.

#include "platform/MessageBox.h"
#include "tests/engine/EngineTestSupport.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// Readable QStrings in the tests' failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << '{' << texts.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << '}';
}

namespace uitest {

class RecordedMessageBoxes final : public platform::MessageBoxService {
public:
    RecordedMessageBoxes();
    ~RecordedMessageBoxes() override;
    platform::MessageBoxAnswer show(const platform::MessageBoxRequest& request) override;
    std::vector<platform::MessageBoxRequest> shown;

private:
    platform::MessageBoxService* previous_;
};

struct DriverShape {
    int inputs = 2;
    int outputs = 2;
    int minSize = 64;
    int maxSize = 2048;
    int preferredSize = 512;
    std::vector<double> rates{44100.0, 48000.0};
    double rate = 44100.0;
};

// True when the fonts Qt picks for `font` (fallbacks included) draw every character of `text`
// with a real glyph; a missing one is glyph 0, the "not defined" box. `missing` names the font
// that lacked one.
bool drawsEveryGlyph(const QString& text, const QFont& font, QString* missing);

// Every text a user sees in `root` and the widgets inside it (labels, buttons, list entries,
// menus), each with the font it is drawn in.
std::vector<std::pair<QString, QFont>> visibleTexts(const QWidget& root);

// The engine with the test driver shaped as asked and selected ("Asio" protocol).
class UiTestEngine {
public:
    explicit UiTestEngine(const DriverShape& shape = {},
                          std::vector<miditest::FakeDevice> midiInDevices = {{"Keys A"}, {"Keys B"}});
    Application& engine() { return test.engine; }
    testdoubles::TestAsioDriverState& driver() { return *test.driver.state; }
    // Opens the fixture instrument; its slot.
    int openInstrument();
    VstInstrument& instrument(int slot);

    enginetest::TestEngine test;
};

}  // namespace uitest
