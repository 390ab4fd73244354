#pragma once
// The program's application object: it starts the engine and restores the saved audio settings,
// makes sure an instrument is installed, registers the document types with the desktop, opens
// the document named on the command line or one new window, keeps the list of instrument windows
// and owns the commands no single window owns (New, Open, recent files, About). At exit it
// closes the remaining windows, saves the audio settings and shuts the engine down.
//
// The hooks run in the order of a desktop application's life: initInstance (the start hook, which
// calls processShellCommand with the parsed command line), the event loop, exitInstance.

#include "app/IsolationChoice.h"
#include "app/window/RecentFileList.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Application;
struct CommandLine;
class CMainFrame;
class RecordControl;
class RecoveryKeeper;
class SessionController;

namespace platform {
class RegistryStore;
}

// The command line as the start hook sees it: the file to open, if one is named.
struct CommandLineInfo {
    std::optional<std::string> fileName;
    // --isolated, --in-process (else the profile's "isolation").
    IsolationChoice isolation = IsolationChoice::Unasked;
    // From the program's one parse of its command line (CommandLine.h): its first operand that is
    // among `left`, the arguments the toolkit left when it took its own options out (the parse
    // cannot tell "-platform offscreen" from an unknown switch and a document named "offscreen").
    static CommandLineInfo fromCommandLine(const CommandLine& line, const std::vector<std::string>& left);
};

class CStandaloneApp final : public QObject {
    Q_OBJECT
public:
    // The instrument of a new window: the bundled one, named as the program.
    static constexpr const char* kDefaultInstrument = kBundledInstrument.data();

    // `engine` must outlive this object. A QApplication must exist.
    explicit CStandaloneApp(Application& engine);
    ~CStandaloneApp() override;
    CStandaloneApp(const CStandaloneApp&) = delete;
    CStandaloneApp& operator=(const CStandaloneApp&) = delete;

    // Start hook, event loop and exit hook; returns the process's exit code.
    int run(const CommandLineInfo& info);
    bool initInstance(const CommandLineInfo& info);
    bool processShellCommand(const CommandLineInfo& info);
    int exitInstance();

    int startEngine();
    bool selectSavedProtocol();
    bool selectSavedDriver();
    void checkInstruments();
    // Once a second while the engine runs: a driver that stopped (its server went away or shut
    // us out) is said as a driver failure, and the windows are told when it plays again. A saved
    // JACK driver that found no server at start is opened once a server answers.
    void watchDevices();
    // A first start (no protocol or driver saved): the first output that plays, "Asio JACK" when a
    // JACK server answers, else ALSA's default output of "Direct X"; else no driver, and the
    // windows and stderr say how to get sound. True when a driver plays.
    bool openFirstWorkingDriver();
    // The user chose a protocol or a driver (the preferences): nothing is waited for any more,
    // and the windows show the outputs of what plays now.
    void onAudioChosen();
    // Writes the audio settings now (the preferences closed with OK), as the exit hook does.
    void saveAudioSettings();
    // The driver a saved setting waits for (a JACK server that is not there yet), or empty.
    const std::string& waitingDriver() const { return waitingDriver_; }
    // What the windows say about the sound while no driver plays; empty when nothing is said.
    const QString& audioNotice() const { return audioNotice_; }
    void registerFileTypes();
    // Writes one file type; true when something on disk changed (the desktop's databases are
    // then refreshed once both types are written).
    bool registerFileType(const QString& progId, const QString& description, const QString& extension, int iconIndex);
    bool openDocument(const std::string& path);
    void setInstrumentIcon(CMainFrame& window, const std::string& instrumentName);

    void onFileNew();
    // Asks which catalogued instrument to open in a new window (and can look for more first).
    void onFileNewInstrument();
    void onFileOpen();
    void onFileMru(int commandId);
    void onAppAbout();

    // A new, shown instrument window with an instance of `instrumentName`; null when it could not
    // be made (the user was told why).
    CMainFrame* newInstrumentWindow(const std::string& instrumentName);
    // A shown window reopened from work a crashed run left: the document's bytes, and where it was
    // saved last (empty when never). It opens modified. Null when it could not be made.
    CMainFrame* openRecoveredWindow(const std::string& bytes, const std::string& documentPath);
    // Crash recovery of the windows; null before start-up has got that far.
    RecoveryKeeper* recovery() const { return recovery_.get(); }
    CMainFrame* findWindowBySlot(int slot) const;
    void removeWindow(CMainFrame* window);
    static std::int32_t onInstrumentNotify(std::int32_t slot, std::int32_t opcode, std::int32_t index,
                                           std::int32_t value, void* context);

    // Ends the event loop with `code` once control is back in it (a request made before the
    // loop runs ends it as soon as it starts). The first request's code is the one kept.
    void requestQuit(int code);
    bool quitRequested() const { return quitRequested_; }
    // A stop request (SIGTERM, SIGINT): as requestQuit(0), but nothing waits on a question. The
    // windows with unsaved changes are not closed; the exit hook keeps them for crash recovery.
    void requestStop();
    bool stopRequested() const { return stopRequested_; }
    int quitCode() const { return quitCode_; }

    Application& engine() const { return engine_; }
    // The program's one recording of what the engine plays (File > Record...).
    RecordControl& recordControl() const { return *recordControl_; }
    CMainFrame* mainWindow() const { return mainWindow_; }
    RecentFileList& recentFiles() { return recentFiles_; }
    // Adds or removes a recent-file entry, keeps the profile up to date and the menus with it.
    void addRecentFile(const std::string& path);
    void removeRecentFile(int index);

    // Fields read from the settings at start.
    std::string savedProtocol;
    std::string savedDriver;
    int savedLatency = -1;
    // The open instrument windows, in the order they were created.
    std::vector<CMainFrame*> windows;
    // While set, closing the last window does not end the program (a session switching projects).
    bool keepRunningWithoutWindows = false;

signals:
    void recentFilesChanged();

private:
    void resizeWindowOfSlot(int slot, int width, int height);
    void writeSettings();
    // A new instrument window, created and listed; null (and unlisted) when it cannot be created.
    CMainFrame* createListedWindow();
    // A listed window that `fill` gave an instrument; null (and the window gone) when it failed.
    CMainFrame* createFilledWindow(const std::function<bool(CMainFrame&)>& fill);
    // Opens the editor of a window filled from a document, gives it its icon and shows it.
    void showDocumentWindow(CMainFrame& window);
    void destroyWindow(CMainFrame* window);
    // Selects the protocol and the driver of these names; true when the driver plays.
    bool openDriverNamed(const std::string& protocol, const std::string& driver);
    // Each window's Out list from the driver that plays now, its own output kept where it is there.
    void refreshOutputLists();
    // Shows `notice` in every window (an empty one takes the notice away).
    void setAudioNotice(const QString& notice);
    void showAudioNotice(CMainFrame& window) const;
    // A driver opened (or the user chose one): nothing is waited for, nothing said, and the lists
    // show the outputs of what plays now.
    void driverOpened();

    Application& engine_;
    std::unique_ptr<platform::RegistryStore> profile_;
    IsolationChoice isolation_ = IsolationChoice::Unasked;
    RecentFileList recentFiles_;
    std::unique_ptr<RecoveryKeeper> recovery_;
    std::unique_ptr<RecordControl> recordControl_;
    // Set while a session manager runs us (NSM_URL); crash recovery is then the manager's save.
    std::unique_ptr<SessionController> session_;
    CMainFrame* mainWindow_ = nullptr;
    std::vector<QPointer<CMainFrame>> everyWindow_;
    bool engineStarted_ = false;
    QTimer driverWatch_;
    std::string waitingDriver_;
    int waitingProtocol_ = -1;
    QString audioNotice_;
    bool loopRunning_ = false;
    bool quitRequested_ = false;
    bool stopRequested_ = false;
    int quitCode_ = 0;
};
