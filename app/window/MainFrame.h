#pragma once
// The window of one instrument instance: the editor in a child view, the menu, the toolbar, the
// settings a document keeps, keyboard and wheel forwarding to the editor and the handlers of the
// toolbar's controls. The window is as large as the editor and the toolbar, and only the editor
// changes its size.
//
// The same class is the program's hidden main window: no toolbar, no instrument; the engine's
// tick thread posts WM_EDITOR_TICK to it, and its handler idles every editor.

#include "app/window/StuckRenderWatch.h"
#include "platform/MessageTarget.h"

#include <QMainWindow>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class Application;
class CChildView;
class CStandAloneToolBar;
class CStandaloneApp;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
struct StandaloneDocument;

class CMainFrame final : public QMainWindow, public platform::MessageTarget {
    Q_OBJECT
public:
    enum class Kind { MainWindow, InstrumentWindow };

    CMainFrame(CStandaloneApp& app, Kind kind);
    ~CMainFrame() override;

    // Window creation: the toolbar (instrument windows only), the menu and the client view.
    // False when a part cannot be made; the window is then discarded by its creator.
    bool onCreate();
    bool createClientView();
    bool isMainWindow() const { return kind_ == Kind::MainWindow; }

    // Opens a new instance of the instrument in this window and its editor in the view. On failure
    // the user is told why and the window keeps no instrument.
    bool createInstrument(const std::string& name);
    // Opens the instrument's editor in the view, or the generic editor when the plug-in has none
    // of its own (see MainFrameEditor.cpp).
    void openEditor();
    // Sizes the view and the window around an editor of width x height pixels.
    void resizeToEditor(int width, int height);
    // Pushes the settings fields to the engine and shows them in the toolbar (after a document
    // was read).
    void applySettings();
    // The first MIDI-in port, driver output or driver input of that exact name; -1 when none.
    int findMidiInPort(const std::string& name) const;
    int findOutput(const std::string& name) const;
    int findInput(const std::string& name) const;

    // Keyboard and wheel forwarding, by Windows virtual-key code. The key handlers return whether
    // the window's default processing should run as well.
    bool onKeyDown(int windowsKey, int modifiers);
    bool onKeyUp(int windowsKey);
    bool onMouseWheel(int delta);
    int onEditorTick();
    // Message 1025 to every window below this one (see ConfigChangeBroadcast.h).
    void broadcastConfigChange();

    // The close procedure: asks before an instrument with unsaved changes goes, closes the
    // instance, takes the window off the application's list and destroys it.
    void onCloseWindow();

    // Documents: read the file into this window (false, with the user told why, when it cannot
    // be read), and the Save and Save As commands.
    bool loadDocument(const std::string& path);
    void onFileSave();
    void onFileSaveAs();
    // The document of this window and its instrument's state (see MainFrameDocument.cpp).
    std::string writeDocument() const;
    // Reads a document into this window, which has no instrument yet: false, with the user told
    // why, when it is malformed or its instrument cannot be created.
    bool readDocument(std::string_view bytes);
    // Writes the document to `path` without ever destroying the file there before the new one is
    // whole; a failure is reported and the instrument stays modified. True when saved.
    bool saveDocument(const std::string& path);
    // The settings fields as a document holds them.
    StandaloneDocument documentSettings() const;
    void onPreferences();

    // MessageTarget: any thread. Ticks that pile up while the UI thread is busy are one tick.
    void post(std::uint32_t message) override;

    Application& engine() const;
    CStandaloneApp& app() const { return app_; }
    CChildView* view() const { return view_; }
    CStandAloneToolBar* toolBar() const { return toolBar_; }
    // Which instrument holds the audio thread, when one does (instrument windows only).
    QLabel* stuckNotice() const { return stuckNotice_; }
    // Which way the window's instrument died or hangs in its own process, and the button that
    // reloads it (instrument windows only; hidden while it runs).
    QLabel* failureNotice() const { return failureNotice_; }
    QPushButton* reloadButton() const { return reloadButton_; }
    // "Reload": a new process for the instrument, given the window's last known state (what crash
    // recovery kept, else the saved document) and its routing. False when it could not start.
    bool reloadInstrument();
    // The area below the menu bar: the toolbar at its top, the view below it.
    QWidget* clientArea() const { return client_; }
    // Rebuilds the recent-file entries of the File menu from the application's list.
    void updateRecentFileMenu();

    // ---- the window's instrument and the settings a document keeps ----
    int slot = -1;
    std::string instrumentName;
    std::string outputName;
    std::string inputName;
    std::string midiInName;
    int midiChannel = 0;
    int keyRangeEnabled = 0;  // -1 on, 0 off; any non-zero value counts as on
    int lowKey = 0;
    int highKey = 127;
    int octaveShift = 0;
    std::string documentPath;
    int editorWidth = 0;
    int editorHeight = 0;

    // ---- toolbar handlers ----
    void onMidiInSelected();
    void onChannelSelected();
    void onRangeClicked();
    void onLowKeyChanged();
    void onHighKeyChanged();
    void onOctaveChanged();
    void onOutputSelected();
    void onPanic();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Tab is a key for the editor, not a move between the toolbar's controls.
    bool focusNextPrevChild(bool) override { return false; }

private:
    bool createToolBar();
    void createMenu();
    // The line below the editor: the recording sign and which instrument holds the audio thread.
    void createStatusBar();
    void showStuckInstrument();
    // Looks at the instrument's process and shows what became of it (see MainFrameFailure.cpp).
    void showInstrumentFailure();
    // The state a document holds, given to the window's instrument.
    void applyDocumentState(StandaloneDocument& document, int parameterCount);
    void connectToolBar();
    int toolBarHeight() const;
    int toolBarWidth() const;
    // Asks an editor that has no size yet for one until it gives it.
    void followEditorSize(int width, int height);

    CStandaloneApp& app_;
    Kind kind_;
    QWidget* client_ = nullptr;
    CChildView* view_ = nullptr;
    CStandAloneToolBar* toolBar_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QTimer* editorSizePoll_ = nullptr;
    QLabel* stuckNotice_ = nullptr;
    QLabel* failureNotice_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    StuckRenderWatch stuckWatch_;
    QAction* recentPlaceholder_ = nullptr;
    QList<QAction*> recentActions_;
    std::atomic<bool> tickPending_{false};
    bool closing_ = false;
};
