#pragma once
// The program inside a session manager (NSM_URL set): announces us, holds the engine and with it
// every JACK client back until the manager opens a session, then opens the windows the session
// folder lists (or one new window), saves them there on request, tells the manager when there is
// unsaved work and shows or hides the windows when asked. Without NSM_URL, or with a manager that
// does not answer, there is no controller and the program starts as it always did.
//
// UI thread only: the manager's requests reach it as queued signals of NsmClient.

#include "app/session/NsmClient.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>

class CStandaloneApp;

class SessionController final : public QObject {
    Q_OBJECT
public:
    // What we announce: a second open switches to another session without a restart.
    static constexpr const char* kCapabilities = ":switch:dirty:optional-gui:";
    // How long a manager has to answer the announce before we start without it.
    static constexpr std::chrono::milliseconds kAnnounceWait{3000};

    // The controller of the session NSM_URL names; null (a line on `log` when NSM_URL was set)
    // when there is none to join.
    static std::unique_ptr<SessionController> join(CStandaloneApp& app, const std::string& executable,
                                                   std::ostream& log);
    ~SessionController() override;

    // Whether the manager asked for the windows (they start shown).
    bool guiShown() const { return guiShown_; }

private:
    SessionController(CStandaloneApp& app, std::unique_ptr<NsmClient> client);
    void open(const QString& path, const QString& displayName, const QString& clientId);
    // Opens the engine (under the session's client name; it is open already when switching) and
    // the folder's windows; the reply's text, or an error code and message.
    bool openWindows(const std::string& folder, std::string& message, int& code, bool switching);
    // A switch: every window closes without a question (the manager saved what it wanted).
    void closeWindows();
    // JACK names a client once, when it opens: under another client id the audio driver's
    // client is closed and opened again under the new name.
    void renameClients(const std::string& clientId);
    void save();
    void setGuiShown(bool shown);
    void watchDirty();

    CStandaloneApp& app_;
    std::unique_ptr<NsmClient> client_;
    std::string folder_;
    bool opened_ = false;
    // A failed open leaves the folder as it is: a save then would write over what did not open.
    // Cleared by an open that succeeds.
    bool openFailed_ = false;
    bool guiShown_ = true;
    bool dirty_ = false;
    QTimer dirtyWatch_;
};
