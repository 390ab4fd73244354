/*
 * Carries out the session manager's requests on the program's windows. join() makes a controller
 * only once the manager has accepted us, and the constructor ties each NsmClient signal to a
 * method here. An open request goes through closeWindows() and, under a new id, renameClients()
 * when a session is already open, then through openWindows(), and ends in one reply or error. What
 * it leaves in opened_, openFailed_ and folder_ decides whether save() may write and where. Once
 * an open has been handled, a timer reports changes of the unsaved state.
 */
#include "app/session/SessionController.h"

#include "app/session/SessionFolder.h"
#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "engine/Application.h"
#include "platform/ClientName.h"
#include "platform/jack/JackAudioClient.h"

#include <cstdlib>
#include <ostream>

namespace {

constexpr const char* kOpenRequest = "/nsm/client/open";
constexpr const char* kSaveRequest = "/nsm/client/save";

// How often the windows' unsaved state is looked at for the manager.
constexpr int kDirtyWatchMilliseconds = 200;

}  // namespace

std::unique_ptr<SessionController> SessionController::join(CStandaloneApp& app, const std::string& executable,
                                                           std::ostream& log) {
    const char* url = std::getenv("NSM_URL");
    // An empty NSM_URL counts as unset: neither case leaves a line on the log, unlike a failed
    // connect or announce.
    if (url == nullptr || *url == '\0') return nullptr;
    std::string problem;
    std::unique_ptr<NsmClient> client = NsmClient::connect(url, problem);
    if (!client || !client->announce(kCapabilities, executable, kAnnounceWait, problem)) {
        log << "tarvessa: NSM_URL " << url << ": " << problem << "; starting without a session\n";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<SessionController>(new SessionController(app, std::move(client)));
}

SessionController::SessionController(CStandaloneApp& app, std::unique_ptr<NsmClient> client)
    : app_(app), client_(std::move(client)) {
    // The manager restores the connections the user made; ours would come back on every start.
    platform::setJackAutoConnect(false);
    connect(client_.get(), &NsmClient::openRequested, this, &SessionController::open);
    connect(client_.get(), &NsmClient::saveRequested, this, &SessionController::save);
    connect(client_.get(), &NsmClient::showGuiRequested, this, [this] { setGuiShown(true); });
    connect(client_.get(), &NsmClient::hideGuiRequested, this, [this] { setGuiShown(false); });
    // Only set up here: open() starts the timer, so no unsaved state is reported before the first
    // open.
    dirtyWatch_.setInterval(kDirtyWatchMilliseconds);
    connect(&dirtyWatch_, &QTimer::timeout, this, &SessionController::watchDirty);
    client_->sendGuiShown(guiShown_);
}

SessionController::~SessionController() = default;

void SessionController::open(const QString& path, const QString& displayName, const QString& clientId) {
    (void)displayName;
    const std::string id = clientId.toStdString();
    if (opened_) {
        closeWindows();
        // The audio driver is reopened only for an id that differs from the current name; a switch
        // under the same id leaves it running.
        if (!id.empty() && id != platform::clientName()) renameClients(id);
    } else if (!id.empty()) {
        // Before any client opens: the client id is the name every JACK client of ours carries.
        platform::setClientName(id);
    }
    std::string message;
    int code = 0;
    // Read before opened_ is set: openWindows() starts the engine only when this is false, which
    // is the first open.
    const bool switching = opened_;
    // Stays true even if the open fails, so the next request counts as a switch and does not start
    // the engine again.
    opened_ = true;
    openFailed_ = !openWindows(path.toStdString(), message, code, switching);
    if (openFailed_) {
        client_->error(kOpenRequest, code, message);
    } else {
        client_->reply(kOpenRequest, message);
    }
    dirtyWatch_.start();
    // Looks at once instead of waiting for the first 200 ms tick.
    watchDirty();
}

void SessionController::closeWindows() {
    app_.keepRunningWithoutWindows = true;
    // A copy, so the loop holds even if closing a window changes app_.windows.
    const std::vector<CMainFrame*> open = app_.windows;
    for (CMainFrame* window : open) {
        if (window->slot >= 0) app_.engine().setModified(window->slot, false);
        window->onCloseWindow();
    }
    app_.keepRunningWithoutWindows = false;
}

void SessionController::renameClients(const std::string& clientId) {
    Application& engine = app_.engine();
    // The settings are read before the protocol changes, so that they can be put back afterwards.
    const int protocol = engine.getProtocol();
    const int driver = engine.getDriver();
    const int latency = engine.getLatency();
    // Another protocol for a moment: only leaving one closes its driver's client for good.
    int other = -1;
    // Takes the first protocol that is not the current one: with protocol 0 of 2, other becomes 1,
    // and the engine goes 0, 1, rename, 0. With a single protocol other stays -1 and just the name
    // is set.
    for (int i = 0; i < engine.getProtocolCount() && other < 0; ++i)
        if (i != protocol) other = i;
    if (protocol >= 0 && other >= 0) engine.setProtocol(other);
    platform::setClientName(clientId);
    if (protocol < 0 || other < 0) return;
    engine.setProtocol(protocol);
    // The latency is restored only after setDriver() returned 0, and only if it was above zero.
    if (driver >= 0 && engine.setDriver(driver) == 0 && latency > 0) engine.setLatency(latency);
}

bool SessionController::openWindows(const std::string& folder, std::string& message, int& code, bool switching) {
    folder_ = folder;
    // The code for failures that are not the folder's fault; the two folder errors below replace
    // it with kBadProject.
    code = nsm_error::kGeneral;
    if (!switching) {
        app_.startEngine();
        app_.checkInstruments();
    }
    if (app_.quitRequested()) {
        message = "no instrument is installed";
        return false;
    }
    const SessionFolder::Contents contents = SessionFolder(folder_).read();
    if (!contents.error.empty()) {
        code = nsm_error::kBadProject;
        message = contents.error;
        return false;
    }
    // A list of no windows is a session that was saved empty: it starts as a new one.
    if (contents.isNew || contents.documents.empty()) {
        app_.onFileNew();
    } else {
        std::string failed;
        for (const std::string& document : contents.documents) {
            // One failure does not end the loop: the remaining documents still open, and the
            // failed paths are joined with commas for the message.
            if (!app_.openDocument(document)) failed += (failed.empty() ? "" : ", ") + document;
        }
        if (!failed.empty()) {
            code = nsm_error::kBadProject;
            message = "could not open " + failed;
            // The windows that did open still follow the manager's last show or hide request.
            setGuiShown(guiShown_);
            return false;
        }
    }
    setGuiShown(guiShown_);
    message = "Tarvessa opened " + std::to_string(app_.windows.size()) + " window(s)";
    return true;
}

void SessionController::save() {
    if (!opened_ || openFailed_) {
        client_->error(kSaveRequest, nsm_error::kGeneral,
                       opened_ ? "the session did not open whole; saving would write over what did not open"
                               : "no session is open");
        return;
    }
    std::vector<std::string> documents;
    // Window order matters: index i ties together the window, its bytes here and its path in
    // saved.documents.
    for (const CMainFrame* window : app_.windows) documents.push_back(window->writeDocument());
    const SessionFolder::Saved saved = SessionFolder(folder_).save(documents);
    if (!saved.error.empty()) {
        client_->error(kSaveRequest, nsm_error::kGeneral, "could not save " + saved.error);
        // Leaves before the loop below, so after a failed save the windows keep their paths and
        // their modified flags.
        return;
    }
    for (std::size_t i = 0; i < app_.windows.size(); ++i) {
        CMainFrame* window = app_.windows[i];
        // Save in the window now writes where the session keeps it.
        window->documentPath = saved.documents[i];
        if (window->slot >= 0) app_.engine().setModified(window->slot, false);
    }
    // The cleared flags are reported before the reply, not at the next tick.
    watchDirty();
    client_->reply(kSaveRequest, "Tarvessa saved " + std::to_string(documents.size()) + " window(s)");
}

void SessionController::setGuiShown(bool shown) {
    // Remembered even while no window is open: openWindows() applies it to the windows it makes.
    guiShown_ = shown;
    // Hidden windows keep their instruments playing: only the windows go.
    for (CMainFrame* window : app_.windows) {
        if (shown) {
            window->show();
            window->raise();
        } else {
            window->hide();
        }
    }
    client_->sendGuiShown(shown);
}

void SessionController::watchDirty() {
    bool dirty = false;
    for (const CMainFrame* window : app_.windows)
        dirty = dirty || (window->slot >= 0 && app_.engine().isModified(window->slot));
    // Only a change is sent. If one window becomes modified, true goes out once; a second modified
    // window sends nothing more, and false follows when no window with a slot is modified.
    if (dirty == dirty_) return;
    dirty_ = dirty;
    client_->sendDirty(dirty);
}
