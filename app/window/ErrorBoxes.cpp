/*
 * Turns a report from the platform layer into a message box and puts it on screen. Building is
 * separate from showing: boxFor only fills in a request, while report picks the thread on which it
 * is built and shown. The free functions compose file-not-found text, the instrument one by
 * resolving a name to a library path for the other.
 */
#include "app/window/ErrorBoxes.h"

#include "instrument/InstrumentCatalogue.h"
#include "resources/StringTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

// What `detail` holds depends on the problem: the loader's words, an instrument's name or a
// driver's name; `code` is read for the sample rate alone. A problem without a case here gives an
// OK box with its other fields left at their defaults.
platform::MessageBoxRequest ErrorBoxes::boxFor(const platform::ErrorReport& report) {
    platform::MessageBoxRequest box;
    box.buttons = platform::MessageBoxButtons::Ok;
    switch (report.problem) {
    case platform::Problem::PluginLibraryNotLoaded:
        // The loader's own words are the caption; the box has no icon.
        box.text = "Could not load dll";
        box.caption = report.detail;
        break;
    case platform::Problem::AsioSampleRateUnknown:
        box.text = "ASIO cannot get sample rate\n(Error " + std::to_string(report.code) + ")";
        box.caption = strings::load(strings::AppName).toStdString();
        box.icon = platform::MessageBoxIcon::Error;
        break;
    case platform::Problem::JackControlProgramMissing:
        box.text =
            "No control program for the JACK server is installed (QjackCtl, package qjackctl). The period and the "
            "sample rate of the JACK driver are those of the JACK server: change them in the server's own settings "
            "(for example with jack_bufsize); the program follows the new period.";
        box.caption = "JACK";
        box.icon = platform::MessageBoxIcon::Information;
        break;
    case platform::Problem::InstrumentOutputNotFinite:
        box.text = "The instrument " + report.detail +
                   " produced samples that are not numbers (NaN or infinity). They are played as silence; the "
                   "other instruments play on. Reload the instrument or restart the program to hear it again.";
        box.caption = strings::load(strings::AppName).toStdString();
        box.icon = platform::MessageBoxIcon::Warning;
        break;
    case platform::Problem::AudioThreadStuck:
        box.text = "The audio thread of the " + report.detail +
                   " driver did not return in time. Save your work and restart the program to play again.";
        box.caption = strings::load(strings::AppName).toStdString();
        box.icon = platform::MessageBoxIcon::Warning;
        break;
    }
    return box;
}

void ErrorBoxes::report(const platform::ErrorReport& report) {
    // A driver may report from a thread of its own (the JACK driver's messenger, which runs the
    // host's reset): a box, and the texts it loads, belong to the user-interface thread, so the
    // report travels there and the reporting thread goes on at once.
    QCoreApplication* const application = QCoreApplication::instance();
    // Without an application object there is no event loop to queue to, so the box is shown on the
    // calling thread, whichever that is.
    if (application == nullptr || QThread::currentThread() == application->thread()) {
        platform::showMessageBox(boxFor(report));
        return;
    }
    // The lambda holds its own copy of the report, since the caller's may be gone once the event
    // loop runs it.
    QMetaObject::invokeMethod(
        application, [report] { platform::showMessageBox(boxFor(report)); }, Qt::QueuedConnection);
}

QString fileNotFoundText(const std::string& path) {
    QString text = strings::load(strings::FileNotFound);
    if (!path.empty()) text += QLatin1Char('\n') + QFile::decodeName(QByteArray::fromStdString(path));
    return text;
}

QString instrumentFileNotFoundText(const std::string& name) {
    // An unknown name gives an empty path. With installDir "/opt/x" and name "Synth" the file line
    // reads /opt/x/Synth.so.
    const auto entry = InstrumentCatalogue::find(name);
    return fileNotFoundText(entry ? entry->installDir + "/" + entry->name + ".so" : std::string());
}
