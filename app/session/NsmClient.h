#pragma once
// The OSC side of a session: the Non Session Manager protocol (API 1.1) over liblo. The server's
// requests arrive on the UI thread, through a socket notifier on liblo's socket, and each is
// handed on as a queued signal: a request is carried out once control is back in the event loop,
// never inside liblo's dispatch (a dialog's own event loop could otherwise read the next request
// while the last is half done).

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>

class QSocketNotifier;

// The API's error codes that a client sends.
namespace nsm_error {
constexpr int kGeneral = -1;
constexpr int kNoSuchFile = -5;
constexpr int kBadProject = -9;
constexpr int kCreateFailed = -10;
}  // namespace nsm_error

class NsmClient final : public QObject {
    Q_OBJECT
public:
    // The address in `url` (NSM_URL's value); null, with `problem` saying why, when it is no
    // OSC address liblo can send to.
    static std::unique_ptr<NsmClient> connect(const std::string& url, std::string& problem);
    ~NsmClient() override;
    NsmClient(const NsmClient&) = delete;
    NsmClient& operator=(const NsmClient&) = delete;

    // Announces us and waits up to `wait` for the server's answer. True when the server took us
    // in; false (with `problem` saying why) when it refused or did not answer in time.
    bool announce(const std::string& capabilities, const std::string& executable, std::chrono::milliseconds wait,
                  std::string& problem);
    // The name the server gave of itself in its answer.
    const std::string& managerName() const { return managerName_; }
    // The capabilities the server named in its answer (":server-control:optional-gui:" ...).
    const std::string& managerCapabilities() const { return managerCapabilities_; }

    void reply(const std::string& request, const std::string& message);
    void error(const std::string& request, int code, const std::string& message);
    void sendDirty(bool dirty);
    void sendGuiShown(bool shown);

signals:
    void openRequested(const QString& path, const QString& displayName, const QString& clientId);
    void saveRequested();
    void showGuiRequested();
    void hideGuiRequested();
    void sessionLoaded();

private:
    NsmClient() = default;
    static int onMessage(const char* path, const char* types, void** argv, int argc, void* message, void* self);
    void readSocket();
    void send(const char* path, const char* types, ...);

    void* address_ = nullptr;  // lo_address
    void* server_ = nullptr;   // lo_server
    std::unique_ptr<QSocketNotifier> notifier_;
    bool answered_ = false;
    bool accepted_ = false;
    std::string answer_;
    std::string managerName_;
    std::string managerCapabilities_;
};
