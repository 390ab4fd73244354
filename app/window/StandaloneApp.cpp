#include "app/window/StandaloneApp.h"

#include "app/AbandonedReport.h"
#include "app/CommandLine.h"
#include "app/SavedSettings.h"
#include "app/StopWatchdog.h"
#include "app/recovery/RecoveryKeeper.h"
#include "app/session/SessionController.h"
#include "app/window/ChildView.h"
#include "app/window/CommandIds.h"
#include "app/window/FileTypeRegistration.h"
#include "app/window/MainFrame.h"
#include "app/window/QtMessageBoxService.h"
#include "app/window/RecordControl.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "engine/Application.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/vst/VstAbi.h"
#include "platform/RegistryStore.h"
#include "platform/directsound/AlsaOutputList.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/jack/JackMessages.h"
#include "resources/DriverReasons.h"
#include "resources/StringTable.h"
#include "ui/CPrefsDialog.h"
#include "ui/CStandAloneToolBar.h"
#include "ui/NewInstrumentDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace {

// The text from the last "." of the path's last component, the "." included; empty without one.
// (path::extension() gives nothing for a name whose only dot begins it, such as ".tavdoc".)
std::string extensionOf(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

void showWindow(CMainFrame& window) {
    window.setFocus();
    window.show();
    window.raise();
    window.activateWindow();
}

// The notice below a window's editor: as wide as the window's client area (it never widens the
// window) and as tall as its text needs at that width, which follows the editor's.
class NoticeLabel final : public QLabel {
public:
    NoticeLabel(QWidget* parent, QWidget& clientArea) : QLabel(parent), clientArea_(clientArea) {
        setObjectName(QStringLiteral("audioNotice"));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        clientArea_.installEventFilter(this);
    }
    void fitHeight() {
        // The status bar's own margins are a few pixels on each side.
        setFixedHeight(heightForWidth(std::max(1, clientArea_.width() - 8)));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &clientArea_ && event->type() == QEvent::Resize) fitHeight();
        return false;
    }

private:
    QWidget& clientArea_;
};

// The protocol and driver a first start tries, in this order.
constexpr const char* kAsioProtocolName = "Asio";
constexpr const char* kJackDriverName = "Asio JACK";
constexpr const char* kDirectXProtocolName = "Direct X";

// The icon picture nearest to 64 x 64 in the file (an .ico holds several sizes).
QImage iconImage(const QString& path) {
    QImageReader reader(path);
    QImage best;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (image.isNull()) continue;
        if (image.size() == QSize(64, 64)) return image;
        if (best.isNull() || image.width() > best.width()) best = image;
    }
    if (best.isNull()) return best;
    return best.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

CommandLineInfo CommandLineInfo::fromCommandLine(const CommandLine& line, const std::vector<std::string>& left) {
    // An operand is never an option, so the first of `left` that is one is the first operand the
    // toolkit did not take as one of its options' values.
    CommandLineInfo info;
    const auto operand = std::find_first_of(left.begin(), left.end(), line.operands.begin(), line.operands.end());
    if (operand != left.end()) info.fileName = *operand;
    info.isolation = line.isolation;
    return info;
}

CStandaloneApp::CStandaloneApp(Application& engine)
    : engine_(engine), recordControl_(std::make_unique<RecordControl>(engine)) {
    QCoreApplication::setOrganizationName(QString::fromLatin1(settings::kRegistryKey));
    QCoreApplication::setApplicationName(QString::fromLatin1(settings::kApplicationName));
    // The installed desktop entry's name (without ".desktop"): what lets a taskbar or a Wayland
    // compositor match our windows to the entry's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvessa"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvessa.png")));
}

CStandaloneApp::~CStandaloneApp() {
    if (engineStarted_) {
        // The exit hook did not run (a test that stops early): no callback may reach us later.
        driverWatch_.stop();
        recordControl_->stop();
        engine_.setNotifyCallback(nullptr, nullptr);
        engine_.shutdown();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<CMainFrame>& window : everyWindow_) delete window.data();
}

// ---- the application's life ----

int CStandaloneApp::run(const CommandLineInfo& info) {
    const bool started = initInstance(info);
    int code = quitRequested_ ? quitCode_ : (started ? 0 : 1);
    if (started && !quitRequested_) {
        loopRunning_ = true;
        code = QApplication::exec();
        loopRunning_ = false;
    }
    quitCode_ = code;
    quitRequested_ = true;
    return exitInstance();
}

bool CStandaloneApp::initInstance(const CommandLineInfo& info) {
    profile_ = settings::openProfile();
    isolation_ = info.isolation;
    for (const std::string& problem : platform::describeStoreProblems(*profile_))
        std::cerr << "tarvessa: " << problem << '\n';
    recentFiles_.load(*profile_);

    mainWindow_ = new CMainFrame(*this, CMainFrame::Kind::MainWindow);
    everyWindow_.emplace_back(mainWindow_);
    if (!mainWindow_->onCreate()) return false;
    mainWindow_->hide();

    // In a session the engine, and with it every JACK client, waits for the manager's open.
    session_ = SessionController::join(*this, QCoreApplication::arguments().value(0).toStdString(), std::cerr);
    if (session_) return !quitRequested_;
    startEngine();  // whatever it returns, start-up goes on without a message
    checkInstruments();
    // A stop request (or no instrument to play) while a message was up: nothing more opens.
    if (quitRequested_) return false;
    registerFileTypes();
    // Work a crashed run left comes back first, then the document asked for.
    recovery_ = std::make_unique<RecoveryKeeper>(*this);
    recovery_->start();
    if (quitRequested_) return false;
    processShellCommand(info);
    if (quitRequested_) return false;
    if (windows.empty()) onFileNew();
    return !windows.empty();
}

bool CStandaloneApp::processShellCommand(const CommandLineInfo& info) {
    if (!info.fileName) return true;
    // The recent-file list must still find the file when the program starts elsewhere.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*info.fileName, error);
    openDocument(error ? *info.fileName : absolute.lexically_normal().string());
    return true;
}

int CStandaloneApp::exitInstance() {
    const std::vector<CMainFrame*> open = windows;
    for (CMainFrame* window : open) {
        const bool alive = std::any_of(everyWindow_.begin(), everyWindow_.end(),
                                       [window](const QPointer<CMainFrame>& w) { return w.data() == window; });
        // A stop request asks nothing: unsaved work is left to crash recovery, below.
        if (alive && !(stopRequested_ && window->slot >= 0 && engine_.isModified(window->slot)))
            window->onCloseWindow();
    }
    // Windows still listed are those whose unsaved changes the user chose to keep.
    if (recovery_) recovery_->finish(windows);
    windows.clear();
    if (engineStarted_) {
        driverWatch_.stop();
        // A recording still running ends with the program, its file whole and named.
        recordControl_->stop();
        writeSettings();
        engine_.setNotifyCallback(nullptr, nullptr);
        engine_.shutdown();
        engineStarted_ = false;
    }
    if (profile_) recentFiles_.save(*profile_);
    // The settings are saved; an instrument that never gave the audio thread back still makes
    // this a failed run, and the user learns which one.
    if (reportAbandonedInstruments(engine_, std::cerr) && (!quitRequested_ || quitCode_ == 0)) return 1;
    return quitRequested_ ? quitCode_ : 0;
}

void CStandaloneApp::requestQuit(int code) {
    if (!quitRequested_) {
        quitRequested_ = true;
        quitCode_ = code;
    }
    StopWatchdog::requestStop();
    // A message box waiting for an answer (at start-up, say) would hold the request until the
    // user answered: it is closed with its safe answer.
    for (int open = 0; open < 16; ++open) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    if (loopRunning_) {
        QMetaObject::invokeMethod(
            this, [this] { QCoreApplication::exit(quitCode_); }, Qt::QueuedConnection);
    }
}

void CStandaloneApp::requestStop() {
    stopRequested_ = true;
    requestQuit(0);
}

// ---- the engine and the saved audio settings ----

int CStandaloneApp::startEngine() {
    engine_.start(mainWindow_);
    engineStarted_ = true;
    driverWatch_.setInterval(1000);
    connect(&driverWatch_, &QTimer::timeout, this, &CStandaloneApp::watchDevices);
    driverWatch_.start();
    engine_.setNotifyCallback(&CStandaloneApp::onInstrumentNotify, this);

    const settings::AudioSettings saved = settings::readAudioSettings(*profile_);
    savedProtocol = saved.protocol;
    savedDriver = saved.driver;
    savedLatency = saved.latency;
    engine_.setKnobMode(saved.knobMode);
    if (!saved.autoConnect) platform::setJackAutoConnect(false);
    const IsolationPlan isolation = isolationPlan(isolation_, saved.isolation);
    engine_.setInstanceIsolation(isolation.isolated);
    engine_.keepInProcess(std::string(isolation.inProcess));
    const std::uint32_t rate = saved.sampleRate;

    if (savedProtocol.empty() || savedDriver.empty()) {
        // Nothing saved yet: rather than a silent first start, the first output that plays.
        openFirstWorkingDriver();
        return -1;
    }
    if (!selectSavedProtocol()) return -2;
    if (!selectSavedDriver()) {
        // A saved JACK driver whose server is not up yet: said once, and opened when it answers.
        const bool listed = driverIndexByName(engine_, savedDriver).has_value();
        if (listed && driverreasons::isJackDriver(savedDriver) && !platform::jackServerAnswers()) {
            waitingDriver_ = savedDriver;
            waitingProtocol_ = engine_.getProtocol();
            std::cerr << "tarvessa: " << driverreasons::englishWaitingForJackText().toStdString() << '\n';
            setAudioNotice(driverreasons::waitingForJackText());
        }
        return -2;
    }
    if (savedLatency > 0) engine_.setLatency(savedLatency);
    if (rate > 0) {
        // A driver that keeps a rate of its own (a JACK server's) refuses the saved one and
        // plays on at its own, which the instruments then keep.
        const bool taken = engine_.setSampleRate(static_cast<float>(rate)) == 0;
        engine_.setInstrumentSampleRate(taken ? static_cast<float>(rate) : engine_.getSampleRate());
    }
    return 0;
}

void CStandaloneApp::watchDevices() {
    const DriverEvent event = engine_.watchDevices();
    // MIDI sources that appeared since are new ports at the end of every window's list.
    for (CMainFrame* window : windows) {
        if (CStandAloneToolBar* bar = window->toolBar(); bar != nullptr) bar->appendMidiInPorts();
    }
    switch (event) {
    case DriverEvent::Lost: {
        refreshOutputLists();
        const std::string name = engine_.getDriverName(engine_.getLostDriver());
        CPrefsDialog::showInitError(strings::load(strings::DriverInitError), name, engine_.getLostDriverError(),
                                    driverreasons::reasonForLoss(name));
        break;
    }
    case DriverEvent::Restored:
        // As after a driver chosen in the preferences: the editors may want the new rate.
        for (CMainFrame* window : windows) window->broadcastConfigChange();
        refreshOutputLists();
        break;
    case DriverEvent::None: break;
    }
    if (waitingDriver_.empty()) return;
    if (engine_.getDriver() >= 0 || engine_.getProtocol() != waitingProtocol_) {
        driverOpened();  // something else plays, or was chosen, meanwhile
        return;
    }
    if (!platform::jackServerAnswers()) return;
    const auto driver = driverIndexByName(engine_, waitingDriver_);
    if (!driver || engine_.setDriver(*driver) != 0) return;  // tried again at the next watch
    std::cerr << "tarvessa: driver \"" << waitingDriver_ << "\" plays at " << engine_.getSampleRate() << " Hz\n";
    for (CMainFrame* window : windows) window->broadcastConfigChange();
    driverOpened();
}

bool CStandaloneApp::openFirstWorkingDriver() {
    if (platform::jackServerAnswers() && openDriverNamed(kAsioProtocolName, kJackDriverName)) return true;
    if (openDriverNamed(kDirectXProtocolName, platform::kAlsaDefaultDescription)) return true;
    // The protocol a start leaves current, with no driver.
    const auto directX = protocolIndexByName(engine_, kDirectXProtocolName);
    if (directX && engine_.getProtocol() != *directX) engine_.setProtocol(*directX);
    std::cerr << "tarvessa: " << driverreasons::englishNoOutputText().toStdString() << '\n';
    setAudioNotice(driverreasons::noOutputText());
    return false;
}

bool CStandaloneApp::openDriverNamed(const std::string& protocol, const std::string& driver) {
    const auto p = protocolIndexByName(engine_, protocol);
    if (!p || (engine_.getProtocol() != *p && engine_.setProtocol(*p) != 0)) return false;
    const auto d = driverIndexByName(engine_, driver);
    return d && engine_.setDriver(*d) == 0;
}

void CStandaloneApp::onAudioChosen() {
    // The user's own choice: what the notice said no longer holds (a driver that failed to open
    // said why in its own box).
    driverOpened();
}

void CStandaloneApp::driverOpened() {
    waitingDriver_.clear();
    waitingProtocol_ = -1;
    setAudioNotice(QString());
    refreshOutputLists();
}

void CStandaloneApp::saveAudioSettings() {
    if (engineStarted_ && profile_) writeSettings();
}

void CStandaloneApp::refreshOutputLists() {
    for (CMainFrame* window : windows) {
        CStandAloneToolBar* bar = window->toolBar();
        if (bar == nullptr) continue;
        bar->fillOutputList();
        // The window's own output where the new driver has it; a named one it lacks shows as
        // no selection, as when a document names one.
        if (const int out = window->findOutput(window->outputName); out >= 0) {
            bar->setOutputPair(out / 2);
            if (window->slot >= 0) engine_.setOutputPair(window->slot, out, out + 1);
        } else if (!window->outputName.empty()) {
            bar->setOutputPair(CStandAloneToolBar::NoEntry);
        }
    }
}

void CStandaloneApp::setAudioNotice(const QString& notice) {
    if (notice == audioNotice_) return;
    audioNotice_ = notice;
    for (CMainFrame* window : windows) showAudioNotice(*window);
}

void CStandaloneApp::showAudioNotice(CMainFrame& window) const {
    if (audioNotice_.isEmpty()) {
        // Only the notice goes: the status bar is the window's own (the recording sign and the
        // word on a stuck instrument live there too).
        if (auto* label = window.findChild<QLabel*>(QStringLiteral("audioNotice"))) {
            window.statusBar()->removeWidget(label);
            delete label;
            // The window is as large as its toolbar, editor and status line again, now.
            window.layout()->activate();
        }
        return;
    }
    auto* label = dynamic_cast<NoticeLabel*>(window.findChild<QLabel*>(QStringLiteral("audioNotice")));
    if (label == nullptr) {
        label = new NoticeLabel(&window, *window.clientArea());
        window.statusBar()->setSizeGripEnabled(false);
        window.statusBar()->addWidget(label, 1);
    }
    label->setText(audioNotice_);
    label->fitHeight();
}

bool CStandaloneApp::selectSavedProtocol() {
    if (savedProtocol.empty()) return false;
    const auto protocol = protocolIndexByName(engine_, savedProtocol);
    return protocol && engine_.setProtocol(*protocol) == 0;
}

bool CStandaloneApp::selectSavedDriver() {
    if (savedDriver.empty()) return false;
    const auto driver = driverIndexByName(engine_, savedDriver);
    return driver && engine_.setDriver(*driver) == 0;
}

void CStandaloneApp::writeSettings() {
    settings::AudioSettings current;
    const int protocol = engine_.getProtocol();
    const int driver = engine_.getDriver();
    if (protocol >= 0 && driver >= 0) {
        current.protocol = engine_.getProtocolName(protocol);
        current.driver = engine_.getDriverName(driver);
        current.latency = engine_.getLatency();
        current.sampleRate = static_cast<std::uint32_t>(engine_.getSampleRate());
    }
    current.knobMode = engine_.getKnobMode();
    if (const platform::StoreStatus status = settings::writeAudioSettings(*profile_, current); !status)
        std::cerr << "tarvessa: " << status.message << '\n';
}

void CStandaloneApp::checkInstruments() {
    InstrumentCatalogue::build();
    if (InstrumentCatalogue::count() > 0) return;
    showAppMessage(strings::load(strings::InstrumentNotFound), platform::MessageBoxButtons::Ok,
                   platform::MessageBoxIcon::Warning);
    requestQuit(-1);
}

// ---- shell file types ----

void CStandaloneApp::registerFileTypes() {
    const bool document =
        registerFileType(QStringLiteral("Tarvessa.document"), QStringLiteral("Tarvessa"), QStringLiteral(".tavdoc"), 1);
    const bool bank = registerFileType(QStringLiteral("Tarvessa.bank"), QStringLiteral("TarvessaBank"),
                                       QStringLiteral(".tarvbank"), 2);
    if (document || bank) FileTypeRegistration::refreshDesktopDatabases(FileTypeRegistration::userDataHome());
}

bool CStandaloneApp::registerFileType(const QString& progId, const QString& description, const QString& extension,
                                      int iconIndex) {
    FileTypeRegistration registration(QCoreApplication::applicationFilePath(), FileTypeRegistration::userDataHome(),
                                      FileTypeRegistration::userConfigHome());
    registration.registerType(FileType{progId, description, extension, iconIndex});
    return registration.changedAnything();
}

// ---- documents and windows ----

bool CStandaloneApp::openDocument(const std::string& path) {
    const std::string extension = extensionOf(path);
    if (extension != ".tavdoc") return extension == ".tarvbank";

    CMainFrame* window = createFilledWindow([&](CMainFrame& w) { return w.loadDocument(path); });
    if (window == nullptr) return false;
    showDocumentWindow(*window);
    // Only a document whose instrument loaded, opened and showed its editor is worth offering
    // again: one whose plug-in crashes on the way stays off the list.
    addRecentFile(path);
    return true;
}

void CStandaloneApp::setInstrumentIcon(CMainFrame& window, const std::string& instrumentName) {
    // The name comes from a document: it must stay a name, not a way to another folder.
    if (!isValidInstrumentName(instrumentName)) return;
    const auto entry = InstrumentCatalogue::find(instrumentName);
    if (!entry) return;
    const QString base = QFile::decodeName(QByteArray::fromStdString(entry->installDir + "/" + instrumentName));
    for (const char* suffix : {".ico", ".png"}) {
        const QImage image = iconImage(base + QLatin1String(suffix));
        if (image.isNull()) continue;
        window.setWindowIcon(QIcon(QPixmap::fromImage(image)));
        return;
    }
}

CMainFrame* CStandaloneApp::newInstrumentWindow(const std::string& instrumentName) {
    CMainFrame* window = createFilledWindow([&](CMainFrame& w) { return w.createInstrument(instrumentName); });
    if (window != nullptr) showWindow(*window);
    return window;
}

CMainFrame* CStandaloneApp::openRecoveredWindow(const std::string& bytes, const std::string& documentPath) {
    CMainFrame* window = createFilledWindow([&](CMainFrame& w) { return w.readDocument(bytes); });
    if (window == nullptr) return nullptr;
    window->documentPath = documentPath;
    engine_.setModified(window->slot, true);
    showDocumentWindow(*window);
    return window;
}

CMainFrame* CStandaloneApp::createFilledWindow(const std::function<bool(CMainFrame&)>& fill) {
    CMainFrame* window = createListedWindow();
    if (window == nullptr) return nullptr;
    if (fill(*window)) return window;
    removeWindow(window);
    destroyWindow(window);
    return nullptr;
}

void CStandaloneApp::showDocumentWindow(CMainFrame& window) {
    window.openEditor();
    setInstrumentIcon(window, window.instrumentName);
    showWindow(window);
}

CMainFrame* CStandaloneApp::createListedWindow() {
    auto* window = new CMainFrame(*this, CMainFrame::Kind::InstrumentWindow);
    windows.push_back(window);
    everyWindow_.emplace_back(window);
    if (window->onCreate()) {
        showAudioNotice(*window);
        return window;
    }
    removeWindow(window);
    delete window;
    return nullptr;
}

void CStandaloneApp::destroyWindow(CMainFrame* window) {
    window->hide();
    window->deleteLater();
}

void CStandaloneApp::onFileNew() { newInstrumentWindow(kDefaultInstrument); }

void CStandaloneApp::onFileNewInstrument() {
    CNewInstrumentDialog dialog(QCoreApplication::applicationFilePath());
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string name = dialog.chosenInstrument();
    if (name.empty()) return;
    if (CMainFrame* window = newInstrumentWindow(name)) setInstrumentIcon(*window, name);
}

void CStandaloneApp::onFileOpen() {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("tavdoc"));
    dialog.setNameFilters({tr("Tarvessa Standalone Files (*.tavdoc)"), tr("All Files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    openDocument(QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString());
}

void CStandaloneApp::onFileMru(int commandId) {
    const int index = commandId - commands::kRecentFileFirst;
    if (index < 0 || index >= recentFiles_.size()) return;
    const std::string path = recentFiles_.at(index);
    if (extensionOf(path) != ".tavdoc" || !openDocument(path)) removeRecentFile(index);
}

void CStandaloneApp::addRecentFile(const std::string& path) {
    // A session's documents live in its folder: the user's list of recent files is not theirs.
    if (session_) return;
    recentFiles_.add(path);
    if (profile_) recentFiles_.save(*profile_);
    emit recentFilesChanged();
}

void CStandaloneApp::removeRecentFile(int index) {
    recentFiles_.remove(index);
    if (profile_) recentFiles_.save(*profile_);
    emit recentFilesChanged();
}

CMainFrame* CStandaloneApp::findWindowBySlot(int slot) const {
    if (slot < 0) return nullptr;
    for (CMainFrame* window : windows)
        if (window->slot == slot) return window;
    return nullptr;
}

void CStandaloneApp::removeWindow(CMainFrame* window) {
    const auto found = std::find(windows.begin(), windows.end(), window);
    if (found != windows.end()) windows.erase(found);
}

// ---- notifications from the instruments ----

std::int32_t CStandaloneApp::onInstrumentNotify(std::int32_t slot, std::int32_t opcode, std::int32_t index,
                                                std::int32_t value, void* context) {
    auto* app = static_cast<CStandaloneApp*>(context);
    if (app == nullptr || opcode != vst::audioMasterSizeWindow) return 0;
    const int width = static_cast<std::int16_t>(index);
    const int height = static_cast<std::int16_t>(value);
    if (QThread::currentThread() == app->thread()) {
        app->resizeWindowOfSlot(slot, width, height);
    } else {
        // A plug-in may ask from a thread of its own: widgets are touched only on the UI thread,
        // and the window is looked up there, when the request is carried out.
        QMetaObject::invokeMethod(
            app, [app, slot, width, height] { app->resizeWindowOfSlot(slot, width, height); }, Qt::QueuedConnection);
    }
    return 0;
}

void CStandaloneApp::resizeWindowOfSlot(int slot, int width, int height) {
    if (CMainFrame* window = findWindowBySlot(slot)) window->resizeToEditor(width, height);
}
