/*
 * Speaks the session manager's OSC protocol over one liblo socket, used both to send and to
 * receive. The order is connect, which opens the socket, then announce, which blocks until the
 * manager answers or time runs out; once accepted, a Qt notifier reads the socket from the event
 * loop. Both ways of reading end in onMessage, which either records the answer to the announcement
 * or turns a request into a queued Qt signal. Answers and state changes go back through send.
 */
#include "app/session/NsmClient.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <lo/lo.h>

#include <cstdarg>
#include <string_view>

#include <unistd.h>

namespace {

constexpr const char* kApplicationName = "Tarvessa";
constexpr int kApiMajor = 1;
constexpr int kApiMinor = 1;

lo_address addressOf(void* address) { return static_cast<lo_address>(address); }
lo_server serverOf(void* server) { return static_cast<lo_server>(server); }

// A missing argument or one of another type gives an empty string, so a short or malformed message
// is never read past its end.
std::string stringArgument(const char* types, void** argv, int argc, int index) {
    if (index >= argc || (types[index] != 's' && types[index] != 'S')) return {};
    return std::string(&static_cast<lo_arg*>(argv[index])->s);
}

int intArgument(const char* types, void** argv, int argc, int index) {
    if (index >= argc || types[index] != 'i') return 0;
    return static_cast<lo_arg*>(argv[index])->i;
}

// liblo reports a socket error through a plain function; ours are said where they matter.
void ignoreError(int, const char*, const char*) {}

}  // namespace

std::unique_ptr<NsmClient> NsmClient::connect(const std::string& url, std::string& problem) {
    lo_address address = lo_address_new_from_url(url.c_str());
    if (address == nullptr) {
        problem = "\"" + url + "\" is no OSC address";
        return nullptr;
    }
    // The null port lets the system pick a free one. The protocol is taken from the manager's
    // address because messages to it also leave through this server.
    lo_server server = lo_server_new_with_proto(nullptr, lo_address_get_protocol(address), ignoreError);
    if (server == nullptr) {
        lo_address_free(address);
        problem = "no OSC socket could be opened for \"" + url + "\"";
        return nullptr;
    }
    std::unique_ptr<NsmClient> client(new NsmClient);
    client->address_ = address;
    client->server_ = server;
    // Null path and null types match every message, so onMessage does the sorting. It gets the
    // bare pointer, which stays valid when the unique_ptr is moved; the destructor frees the
    // server, and the handler with it.
    lo_server_add_method(server, nullptr, nullptr, reinterpret_cast<lo_method_handler>(&NsmClient::onMessage),
                         client.get());
    return client;
}

NsmClient::~NsmClient() {
    // The notifier goes first: it watches a descriptor that lo_server_free closes.
    notifier_.reset();
    if (server_ != nullptr) lo_server_free(serverOf(server_));
    if (address_ != nullptr) lo_address_free(addressOf(address_));
}

// Each letter of `types` takes one argument, 's' a C string and 'i' an int, so the arguments must
// match it in number, order and type. Other letters take none.
void NsmClient::send(const char* path, const char* types, ...) {
    lo_message message = lo_message_new();
    va_list arguments;
    va_start(arguments, types);
    for (const char* type = types; *type != '\0'; ++type) {
        if (*type == 's') {
            lo_message_add_string(message, va_arg(arguments, const char*));
        } else if (*type == 'i') {
            lo_message_add_int32(message, va_arg(arguments, int));
        }
    }
    va_end(arguments);
    // From our own socket: the server answers to the address a message came from.
    lo_send_message_from(addressOf(address_), serverOf(server_), path, message);
    lo_message_free(message);
}

bool NsmClient::announce(const std::string& capabilities, const std::string& executable, std::chrono::milliseconds wait,
                         std::string& problem) {
    send("/nsm/server/announce", "sssiii", kApplicationName, capabilities.c_str(), executable.c_str(), kApiMajor,
         kApiMinor, static_cast<int>(::getpid()));
    // A fixed deadline, since any message ends a single wait, not just the answer. With a wait of
    // 1000 ms and an unrelated message after 300, the next receive waits at most 700. Less than a
    // millisecond left truncates to 0 and ends the loop.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!answered_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        lo_server_recv_noblock(serverOf(server_), static_cast<int>(left.count()));
    }
    if (!answered_) {
        problem = "the session manager did not answer";
        return false;
    }
    if (!accepted_) {
        problem = "the session manager refused us: " + answer_;
        return false;
    }
    // Made only after acceptance: until then the loop above is the socket's one reader.
    notifier_ = std::make_unique<QSocketNotifier>(lo_server_get_socket_fd(serverOf(server_)), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, &NsmClient::readSocket);
    return true;
}

void NsmClient::readSocket() {
    // One activation can stand for several waiting messages, so it reads until a receive with no
    // wait returns 0.
    while (lo_server_recv_noblock(serverOf(server_), 0) > 0) {
    }
}

// Runs inside liblo's receive call, which may be the one in announce. The signals are therefore
// queued: their slots run later from the event loop, not in the middle of a receive, and are
// dropped if the client is destroyed first. Returning 0 tells liblo that the message was handled.
int NsmClient::onMessage(const char* path, const char* types, void** argv, int argc, void*, void* context) {
    auto* self = static_cast<NsmClient*>(context);
    const std::string_view request(path);
    if (request == "/reply" || request == "/error") {
        // Argument 0 is the path being answered; answers to anything but the announcement are
        // ignored.
        if (stringArgument(types, argv, argc, 0) != "/nsm/server/announce") return 0;
        self->answered_ = true;
        self->accepted_ = request == "/reply";
        if (self->accepted_) {
            self->answer_ = stringArgument(types, argv, argc, 1);
            self->managerName_ = stringArgument(types, argv, argc, 2);
            self->managerCapabilities_ = stringArgument(types, argv, argc, 3);
        } else {
            // An error carries its code before its text, unlike a reply: code -1 with the text
            // "refused" becomes "refused (-1)".
            self->answer_ =
                stringArgument(types, argv, argc, 2) + " (" + std::to_string(intArgument(types, argv, argc, 1)) + ")";
        }
        return 0;
    }
    if (request == "/nsm/client/open") {
        // Copied into QStrings that the lambda captures by value, because argv belongs to liblo
        // and the lambda runs after this handler has returned.
        const QString folder = QString::fromStdString(stringArgument(types, argv, argc, 0));
        const QString name = QString::fromStdString(stringArgument(types, argv, argc, 1));
        const QString id = QString::fromStdString(stringArgument(types, argv, argc, 2));
        QMetaObject::invokeMethod(
            self, [self, folder, name, id] { emit self->openRequested(folder, name, id); }, Qt::QueuedConnection);
    } else if (request == "/nsm/client/save") {
        QMetaObject::invokeMethod(
            self, [self] { emit self->saveRequested(); }, Qt::QueuedConnection);
    } else if (request == "/nsm/client/show_optional_gui") {
        QMetaObject::invokeMethod(
            self, [self] { emit self->showGuiRequested(); }, Qt::QueuedConnection);
    } else if (request == "/nsm/client/hide_optional_gui") {
        QMetaObject::invokeMethod(
            self, [self] { emit self->hideGuiRequested(); }, Qt::QueuedConnection);
    } else if (request == "/nsm/client/session_is_loaded") {
        QMetaObject::invokeMethod(
            self, [self] { emit self->sessionLoaded(); }, Qt::QueuedConnection);
    }
    return 0;
}

// `request` is the path of the message being answered, such as "/nsm/client/open", which tells the
// manager what the reply belongs to.
void NsmClient::reply(const std::string& request, const std::string& message) {
    send("/reply", "ss", request.c_str(), message.c_str());
}

void NsmClient::error(const std::string& request, int code, const std::string& message) {
    send("/error", "sis", request.c_str(), code, message.c_str());
}

// The state is in the path itself, so the type string is empty and the message has no arguments.
void NsmClient::sendDirty(bool dirty) { send(dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean", ""); }

void NsmClient::sendGuiShown(bool shown) { send(shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden", ""); }
