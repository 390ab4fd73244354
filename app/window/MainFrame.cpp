#include "app/window/MainFrame.h"

#include "app/recovery/RecoveryKeeper.h"
#include "app/window/ChildView.h"
#include "app/window/CommandIds.h"
#include "app/window/ConfigChangeBroadcast.h"
#include "app/window/ErrorBoxes.h"
#include "app/window/HostMessages.h"
#include "app/window/OpenErrors.h"
#include "app/window/ProgramMenu.h"
#include "app/window/QtMessageBoxService.h"
#include "app/window/RecentFileList.h"
#include "app/window/RecordMenu.h"
#include "app/window/StandaloneApp.h"
#include "app/window/VstKeys.h"
#include "engine/Application.h"
#include "instrument/VstInstrument.h"
#include "instrument/vst/VstAbi.h"
#include "platform/StatusCodes.h"
#include "resources/StringTable.h"
#include "ui/CStandAloneToolBar.h"
#include "ui/RecordFileDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace {

// Until an editor reports its size, the client area is the toolbar alone at this width.
constexpr int kClientWidthWithoutEditor = 320;
// The least room an editor gets below the toolbar: one that reports no size (or a sliver) still
// shows a window the user can see, move and close until it tells its real size.
constexpr int kMinimumEditorHeight = 80;
constexpr int kEditorSizePollMilliseconds = 250;
// Often enough that a stuck instrument is named within two seconds of the silence.
constexpr int kStuckLookMilliseconds = 250;

}  // namespace

CMainFrame::CMainFrame(CStandaloneApp& app, Kind kind) : app_(app), kind_(kind) {
    setObjectName(isMainWindow() ? QStringLiteral("mainWindow") : QStringLiteral("instrumentWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(strings::load(strings::Standalone));
    // Caption, system menu and minimise box: no sizing border and no maximise box, so only the
    // editor decides the window's size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFocusPolicy(Qt::StrongFocus);
}

CMainFrame::~CMainFrame() = default;

Application& CMainFrame::engine() const { return app_.engine(); }

// ---- creation ----

bool CMainFrame::onCreate() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setCentralWidget(client_);
    if (!isMainWindow()) {
        if (!createToolBar()) return false;
        createMenu();
        createStatusBar();
    }
    if (!createClientView()) return false;
    // The window is exactly as large as its menu bar and client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    const int t = toolBarHeight();
    const int width = std::max(kClientWidthWithoutEditor, toolBarWidth());
    if (toolBar_ != nullptr) toolBar_->setGeometry(0, 0, width, t);
    client_->setFixedSize(width, t);
    return true;
}

bool CMainFrame::createToolBar() {
    toolBar_ = new CStandAloneToolBar(client_);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    if (!toolBar_->createControls(engine())) return false;
    connectToolBar();
    return true;
}

bool CMainFrame::createClientView() {
    view_ = new CChildView(client_);
    view_->setGeometry(0, toolBarHeight(), 0, 0);
    view_->setEnabled(true);
    view_->show();
    return true;
}

void CMainFrame::createMenu() {
    auto add = [this](QMenu* menu, int id, const QString& text, const QKeySequence& key, auto handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("command%1").arg(id));
        action->setData(id);
        if (!key.isEmpty()) action->setShortcut(key);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    fileMenu_ = menuBar()->addMenu(tr("&File"));
    add(fileMenu_, commands::kFileNew, tr("&New\tCtrl+N"), QKeySequence(Qt::CTRL | Qt::Key_N),
        [this] { app_.onFileNew(); });
    add(fileMenu_, commands::kFileNewInstrument, tr("New &Instrument...\tCtrl+Shift+N"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { app_.onFileNewInstrument(); });
    add(fileMenu_, commands::kFileOpen, tr("&Open...\tCtrl+O"), QKeySequence(Qt::CTRL | Qt::Key_O),
        [this] { app_.onFileOpen(); });
    add(fileMenu_, commands::kFileSave, tr("&Save\tCtrl+S"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this] { onFileSave(); });
    add(fileMenu_, commands::kFileSaveAs, tr("Save &As..."), QKeySequence(), [this] { onFileSaveAs(); });
    fileMenu_->addSeparator();
    new RecordMenu(
        *this, *fileMenu_, app_.recordControl(), commands::kFileRecord, commands::kFileStopRecording,
        [this] { return suggestedRecordingPath(documentPath, instrumentName, QDateTime::currentDateTime()); });
    fileMenu_->addSeparator();
    add(fileMenu_, commands::kPreferences, tr("&Preferences\tCtrl+P"), QKeySequence(Qt::CTRL | Qt::Key_P),
        [this] { onPreferences(); });
    fileMenu_->addSeparator();
    recentPlaceholder_ = fileMenu_->addAction(tr("Recent File"));
    recentPlaceholder_->setObjectName(QStringLiteral("recentFilePlaceholder"));
    recentPlaceholder_->setEnabled(false);
    fileMenu_->addSeparator();
    add(fileMenu_, commands::kCloseWindow, tr("E&xit"), QKeySequence(), [this] { onCloseWindow(); });

    new ProgramMenu(*this);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    add(help, commands::kAbout, tr("&About Tarvessa..."), QKeySequence(), [this] { app_.onAppAbout(); });

    connect(&app_, &CStandaloneApp::recentFilesChanged, this, &CMainFrame::updateRecentFileMenu);
    updateRecentFileMenu();
}

void CMainFrame::createStatusBar() {
    statusBar()->setSizeGripEnabled(false);  // only the editor sizes the window
    stuckNotice_ = new QLabel(statusBar());
    stuckNotice_->setObjectName(QStringLiteral("stuckNotice"));
    stuckNotice_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    stuckNotice_->setWordWrap(true);
    statusBar()->addWidget(stuckNotice_, 1);
    failureNotice_ = new QLabel(statusBar());
    failureNotice_->setObjectName(QStringLiteral("failureNotice"));
    failureNotice_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; }"));
    failureNotice_->setWordWrap(true);
    failureNotice_->hide();
    statusBar()->addWidget(failureNotice_, 1);
    reloadButton_ = new QPushButton(tr("Reload"), statusBar());
    reloadButton_->setObjectName(QStringLiteral("reloadButton"));
    reloadButton_->hide();
    connect(reloadButton_, &QPushButton::clicked, this, [this] { reloadInstrument(); });
    statusBar()->addPermanentWidget(reloadButton_);
    auto* look = new QTimer(this);
    look->setInterval(kStuckLookMilliseconds);
    connect(look, &QTimer::timeout, this, &CMainFrame::showStuckInstrument);
    connect(look, &QTimer::timeout, this, &CMainFrame::showInstrumentFailure);
    look->start();
}

void CMainFrame::showStuckInstrument() {
    const StuckRenderWatch::Stuck stuck = stuckWatch_.look(engine(), std::chrono::steady_clock::now());
    QString text;
    if (!stuck.instrument.empty()) {
        const QString name = QString::fromStdString(stuck.instrument);
        const QString call = QString::fromStdString(stuck.call.empty() ? std::string("?") : stuck.call);
        text = stuck.abandoned
                   ? tr("No sound: the instrument \"%1\" was given up and still holds the audio thread (in %2); "
                        "save your work and restart.")
                         .arg(name, call)
                   : tr("No sound: the instrument \"%1\" holds the audio thread (in %2) and does not return.")
                         .arg(name, call);
    }
    if (stuckNotice_->text() != text) stuckNotice_->setText(text);
    stuckNotice_->setToolTip(text);
}

void CMainFrame::updateRecentFileMenu() {
    if (fileMenu_ == nullptr) return;
    for (QAction* action : std::as_const(recentActions_)) {
        fileMenu_->removeAction(action);
        action->deleteLater();
    }
    recentActions_.clear();
    const RecentFileList& recent = app_.recentFiles();
    // With no entry, the placeholder stays, disabled, as the menu's "Recent File".
    recentPlaceholder_->setVisible(recent.size() == 0);
    for (int i = 0; i < recent.size(); ++i) {
        const int id = commands::kRecentFileFirst + i;
        auto* action = new QAction(QString::fromStdString(RecentFileList::menuLabel(i, recent.at(i))), fileMenu_);
        action->setObjectName(QStringLiteral("command%1").arg(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { app_.onFileMru(id); });
        fileMenu_->insertAction(recentPlaceholder_, action);
        recentActions_.append(action);
    }
}

int CMainFrame::toolBarWidth() const { return toolBar_ != nullptr ? toolBar_->sizeHint().width() : 0; }

int CMainFrame::toolBarHeight() const {
    if (toolBar_ == nullptr) return 0;
    return std::clamp(toolBar_->sizeHint().height(), toolBar_->minimumHeight(), toolBar_->maximumHeight());
}

// ---- the instrument and its editor ----

bool CMainFrame::createInstrument(const std::string& name) {
    slot = engine().openInstrument(name);
    setWindowTitle(QString::fromStdString(name));
    instrumentName = name;
    if (slot >= 0) {
        // The editor's size comes back through the notification callback during this call.
        openEditor();
        return true;
    }
    showAppMessage(instrumentOpenError(slot, name), platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
    slot = -1;
    return false;
}

void CMainFrame::resizeToEditor(int width, int height) {
    // A plug-in's answer is outside input: a negative size is no size.
    width = std::max(0, width);
    height = std::max(0, height);
    editorWidth = width;
    editorHeight = height;
    const int t = toolBarHeight();
    // The whole toolbar shows: a narrower editor is centred under it, never the toolbar cut to
    // the editor (its overflow menu would open under the editor's window). An instrument window
    // keeps some room for an editor that reported no size yet.
    const int clientWidth = std::max(width, toolBarWidth());
    const int area = isMainWindow() ? height : std::max(height, kMinimumEditorHeight);
    if (toolBar_ != nullptr) toolBar_->setGeometry(0, 0, clientWidth, t);
    view_->setGeometry((clientWidth - width) / 2, t, width, height);
    view_->raise();
    client_->setFixedSize(clientWidth, t + area);
    followEditorSize(width, height);
    // The window follows now, not at the next layout pass, so a caller sees its new size.
    layout()->activate();
}

void CMainFrame::followEditorSize(int width, int height) {
    const bool empty = width == 0 || height == 0;
    if (!empty || slot < 0 || isMainWindow()) {
        if (editorSizePoll_ != nullptr) editorSizePoll_->stop();
        return;
    }
    // An editor that opened without a size may know it later without telling the host: it is
    // asked again until it gives one (a size it reports itself ends the asking as well).
    if (editorSizePoll_ == nullptr) {
        editorSizePoll_ = new QTimer(this);
        editorSizePoll_->setInterval(kEditorSizePollMilliseconds);
        connect(editorSizePoll_, &QTimer::timeout, this, [this] {
            Instance* instance = slot >= 0 ? engine().getInstance(slot) : nullptr;
            int w = 0;
            int h = 0;
            if (instance == nullptr) {
                editorSizePoll_->stop();
            } else if (instance->getEditorSize(w, h) == 0 && w > 0 && h > 0) {
                resizeToEditor(w, h);
            }
        });
    }
    editorSizePoll_->start();
}

// ---- settings from a document ----

void CMainFrame::applySettings() {
    if (slot == -1) return;
    Application& e = engine();
    if (const int port = findMidiInPort(midiInName); port >= 0) {
        e.setMidiPort(slot, port);
        toolBar_->setMidiPort(port);
    } else if (!midiInName.empty() && midiInName != e.getMidiInName(-1)) {
        toolBar_->setMidiPort(CStandAloneToolBar::NoEntry);  // a port this machine does not have
    }
    e.setMidiChannel(slot, midiChannel);
    toolBar_->setMidiChannel(midiChannel);
    e.setOctaveShift(slot, octaveShift);
    toolBar_->setOctaveShift(octaveShift);
    e.setKeyRangeEnabled(slot, keyRangeEnabled != 0);
    toolBar_->setKeyRangeEnabled(keyRangeEnabled != 0);
    // The spins' handlers run from these setters and keep low <= high; the stored pair is
    // applied first so a stored range is what the engine ends with.
    const int low = lowKey;
    const int high = highKey;
    e.setKeyRange(slot, low, high);
    toolBar_->setLowKey(low);
    toolBar_->setHighKey(high);
    if (const int out = findOutput(outputName); out >= 0) {
        e.setOutputPair(slot, out, out + 1);
        toolBar_->setOutputPair(out / 2);
    } else if (!outputName.empty()) {
        toolBar_->setOutputPair(CStandAloneToolBar::NoEntry);
    }
    if (const int in = findInput(inputName); in >= 0) e.setInputPair(slot, in, in + 1);
}

namespace {

template <typename Count, typename Name>
int findByName(const std::string& name, Count count, Name nameOf) {
    const int n = count();
    for (int i = 0; i < n; ++i)
        if (nameOf(i) == name) return i;
    return -1;
}

}  // namespace

int CMainFrame::findMidiInPort(const std::string& name) const {
    Application& e = engine();
    return findByName(
        name, [&] { return e.getMidiInCount(); }, [&](int i) { return e.getMidiInName(i); });
}

int CMainFrame::findOutput(const std::string& name) const {
    Application& e = engine();
    return findByName(
        name, [&] { return e.getOutputCount(); }, [&](int i) { return e.getOutputName(i); });
}

int CMainFrame::findInput(const std::string& name) const {
    Application& e = engine();
    return findByName(
        name, [&] { return e.getInputCount(); }, [&](int i) { return e.getInputName(i); });
}

// ---- toolbar handlers ----

void CMainFrame::connectToolBar() {
    connect(toolBar_, &CStandAloneToolBar::midiInSelectionChanged, this, &CMainFrame::onMidiInSelected);
    connect(toolBar_, &CStandAloneToolBar::channelSelectionChanged, this, &CMainFrame::onChannelSelected);
    connect(toolBar_, &CStandAloneToolBar::rangeClicked, this, &CMainFrame::onRangeClicked);
    connect(toolBar_, &CStandAloneToolBar::lowKeyTextChanged, this, &CMainFrame::onLowKeyChanged);
    connect(toolBar_, &CStandAloneToolBar::highKeyTextChanged, this, &CMainFrame::onHighKeyChanged);
    connect(toolBar_, &CStandAloneToolBar::octaveTextChanged, this, &CMainFrame::onOctaveChanged);
    connect(toolBar_, &CStandAloneToolBar::outputSelectionChanged, this, &CMainFrame::onOutputSelected);
    connect(toolBar_, &CStandAloneToolBar::panicClicked, this, &CMainFrame::onPanic);
    // The computer keyboard plays the editor once a choice is made, not the list chosen from.
    connect(toolBar_, &CStandAloneToolBar::choiceMade, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void CMainFrame::onMidiInSelected() {
    if (slot == -1) return;
    const int port = toolBar_->getMidiPort();
    engine().setMidiPort(slot, port);
    midiInName = engine().getMidiInName(port);
}

void CMainFrame::onChannelSelected() {
    if (slot == -1) return;
    const int channel = toolBar_->getMidiChannel();
    engine().setMidiChannel(slot, channel);
    midiChannel = channel;
}

void CMainFrame::onRangeClicked() {
    if (slot == -1) return;
    const bool on = toolBar_->isKeyRangeEnabled();
    toolBar_->setKeyRangeEnabled(on);
    engine().setKeyRangeEnabled(slot, on);
    keyRangeEnabled = on ? -1 : 0;
}

void CMainFrame::onLowKeyChanged() {
    if (slot == -1) return;
    const int low = toolBar_->getLowKey();
    int high = toolBar_->getHighKey();
    if (high < low) {
        // Drags the high key up with it (its own handler runs from this setter).
        toolBar_->setHighKey(low);
        highKey = low;
        high = low;
    }
    engine().setKeyRange(slot, low, high);
    lowKey = low;
}

void CMainFrame::onHighKeyChanged() {
    if (slot == -1) return;
    int low = toolBar_->getLowKey();
    const int high = toolBar_->getHighKey();
    if (high < low) {
        toolBar_->setLowKey(high);
        lowKey = high;
        low = high;
    }
    engine().setKeyRange(slot, low, high);
    highKey = high;
}

void CMainFrame::onOctaveChanged() {
    if (slot == -1) return;
    const int octaves = toolBar_->getOctaveShift();
    engine().setOctaveShift(slot, octaves);
    octaveShift = octaves;
}

void CMainFrame::onOutputSelected() {
    if (slot == -1) return;
    const int first = 2 * toolBar_->getOutputPair();
    engine().setOutputPair(slot, first, first + 1);
    outputName = engine().getOutputName(first);
}

void CMainFrame::onPanic() { engine().panic(); }

// ---- keyboard, wheel and tick ----

bool CMainFrame::onKeyDown(int windowsKey, int modifiers) {
    if (slot == -1) return false;
    const int vstKey = toVstKey(windowsKey);
    // A key without a VST code goes by its character: the letters arrive in lower case.
    const int index = vstKey != 0 ? 0 : windowsKey + 32;
    const std::intptr_t answer =
        engine().sendEditorEvent(slot, vst::effEditKeyDown, index, vstKey, nullptr, static_cast<float>(modifiers));
    return answer != -1;
}

bool CMainFrame::onKeyUp(int windowsKey) {
    if (slot == -1) return false;
    const int vstKey = toVstKey(windowsKey);
    const int index = vstKey != 0 ? 0 : windowsKey;
    const std::intptr_t answer = engine().sendEditorEvent(slot, vst::effEditKeyUp, index, vstKey, nullptr, 0.0f);
    return answer != -1;
}

bool CMainFrame::onMouseWheel(int delta) {
    if (slot == -1) return false;
    const double notches = static_cast<double>(delta) / 120.0;
    engine().sendEditorEvent(slot, vst::effVendorSpecific, vst::kWheelVendorIndex,
                             static_cast<std::int32_t>(vst::kWheelVendorValue), nullptr, static_cast<float>(notches));
    return true;
}

int CMainFrame::onEditorTick() {
    engine().idleEditors();
    return 0;
}

void CMainFrame::broadcastConfigChange() { broadcastConfigChangeBelow(*this); }

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    if (slot == -1) {
        // A window without instrument swallows the key: no editor, no default processing.
        event->accept();
        return;
    }
    const int windowsKey = windowsVirtualKey(event->key(), event->modifiers());
    if (windowsKey == 0) {
        // A key without a virtual-key code is the window's own.
        QMainWindow::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers held = event->modifiers();
    const bool control =
        held.testFlag(Qt::ControlModifier) || QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
    const int modifiers = editorKeyModifiers(control, held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::AltModifier));
    if (onKeyDown(windowsKey, modifiers)) {
        QMainWindow::keyPressEvent(event);
    } else {
        event->accept();
    }
}

void CMainFrame::keyReleaseEvent(QKeyEvent* event) {
    if (slot == -1) {
        event->accept();
        return;
    }
    const int windowsKey = windowsVirtualKey(event->key(), event->modifiers());
    // X11 repeats a held key as release and press pairs; the editor hears only the presses, as it
    // would from a keyboard that sends no release until the key is let go.
    if (event->isAutoRepeat() || windowsKey == 0) {
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    if (onKeyUp(windowsKey)) {
        QMainWindow::keyReleaseEvent(event);
    } else {
        event->accept();
    }
}

void CMainFrame::wheelEvent(QWheelEvent* event) {
    const int vertical = event->angleDelta().y();
    if (vertical == 0) {
        event->ignore();
        return;
    }
    const int delta = std::clamp(vertical, static_cast<int>(std::numeric_limits<std::int16_t>::min()),
                                 static_cast<int>(std::numeric_limits<std::int16_t>::max()));
    if (onMouseWheel(delta)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainFrame::post(std::uint32_t message) {
    if (message == WM_EDITOR_TICK && tickPending_.exchange(true, std::memory_order_acq_rel)) return;
    // postEvent is the thread-safe way into the UI thread's queue.
    QCoreApplication::postEvent(this, new HostMessageEvent(message));
}

bool CMainFrame::event(QEvent* event) {
    if (event->type() == hostMessageEventType(WM_EDITOR_TICK)) {
        tickPending_.store(false, std::memory_order_release);
        onEditorTick();
        return true;
    }
    return QMainWindow::event(event);
}

// ---- closing ----

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The close procedure destroys the window itself when it goes on.
    event->ignore();
    if (!closing_) onCloseWindow();
}

void CMainFrame::onCloseWindow() {
    if (closing_) return;
    if (!isMainWindow()) {
        if (slot != -1 && engine().isModified(slot)) {
            raise();
            activateWindow();
            const auto answer = showAppMessage(strings::load(strings::UnsavedChanges),
                                               platform::MessageBoxButtons::YesNo, platform::MessageBoxIcon::Question);
            if (answer != platform::MessageBoxAnswer::Yes) return;
        }
        app_.removeWindow(this);
        hide();
        // The request comes before the instrument closes: should its plug-in never return from
        // closing, the program still ends.
        if (app_.windows.empty() && !app_.keepRunningWithoutWindows) app_.requestQuit(0);
        if (slot >= 0) {
            engine().closeInstrument(slot);
            slot = -1;
        }
        // Closed by the user's choice: unsaved work included, it is gone on purpose.
        if (RecoveryKeeper* recovery = app_.recovery()) recovery->forget(this);
    } else if (app_.windows.empty()) {
        app_.requestQuit(0);
    }
    closing_ = true;
    hide();
    // The editor is closed already; its parent window goes once control is back in the loop.
    deleteLater();
}
