#include "app/window/ShellMain.h"

#include "app/StopWatchdog.h"
#include "app/window/ErrorBoxes.h"
#include "app/window/QtMessageBoxService.h"
#include "app/window/StandaloneApp.h"
#include "engine/Application.h"
#include "resources/Translations.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <string>
#include <vector>

namespace {

// The signal handler may only write to a pipe; the event loop reads it on the UI thread.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
    // Should the event loop never read it (its thread stuck in a plug-in), the watchdog ends us.
    StopWatchdog::requestStop();
}

class StopSignals {
public:
    explicit StopSignals(CStandaloneApp& app) {
        if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &app, [&app] {
            char byte = 0;
            while (::read(stopPipe[0], &byte, 1) > 0) {
            }
            app.requestStop();
        });
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &previousInt_);
        ::sigaction(SIGTERM, &action, &previousTerm_);
    }
    ~StopSignals() {
        if (!notifier_) return;
        ::sigaction(SIGINT, &previousInt_, nullptr);
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        notifier_.reset();
        ::close(stopPipe[0]);
        ::close(stopPipe[1]);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

}  // namespace

int runShell(int argc, char** argv, const CommandLine& line) {
    // Only the editor's view needs a native window; its siblings (the toolbar) stay Qt's own.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QApplication qtApplication(argc, argv);
    // French or Japanese texts when the user's locale asks for them.
    installTranslations(qtApplication);
    // The application object decides when the program ends (its hidden main window never shows).
    QApplication::setQuitOnLastWindowClosed(false);

    QtMessageBoxService dialogs;
    platform::MessageBoxService* const previous = platform::setMessageBoxService(&dialogs);
    // What the engine, the audio back ends and the instruments' loader report becomes a box.
    ErrorBoxes errorBoxes;
    const platform::ScopedErrorReporter reporting(errorBoxes);
    int code = 0;
    {
        StopWatchdog watchdog;
        CStandaloneApp app(Application::instance());
        StopSignals stopSignals(app);
        // QApplication took its own options and their values out of argv: what is left, as bytes.
        const std::vector<std::string> left(argv + 1, argv + argc);
        code = app.run(CommandLineInfo::fromCommandLine(line, left));
    }
    platform::setMessageBoxService(previous);
    return code;
}
