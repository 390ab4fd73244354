#pragma once
// What the widget tests share: message boxes recorded instead of shown, and an engine with a
// test ASIO driver whose channel counts, latency range and rates a test chooses.

#include "EngineTestSupport.h"
#include "MessageBox.h"

#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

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
