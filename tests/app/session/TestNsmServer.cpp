/*
 * Runs an OSC server over UDP on a liblo thread, with one handler that records each incoming
 * message and wakes whoever waits for it. An announce, when answers are enabled, also stores the
 * sender's address, and later requests go there; until then they are dropped. The handler runs on
 * liblo's thread and the tests on their own, so the message list and the address are shared under
 * one mutex. sendToClient takes that mutex itself, so it must not be called with the lock held.
 */
#include "tests/app/session/TestNsmServer.h"

#include <string_view>

namespace sessiontest {

TestNsmServer::TestNsmServer(bool answer) : answer_(answer) {
    // A null port lets liblo choose a free one, which url() then reports. If creation fails,
    // thread_ stays null and url() returns an empty string.
    thread_ = lo_server_thread_new_with_proto(nullptr, LO_UDP, nullptr);
    if (thread_ == nullptr) return;
    // Null path and null types match every message. The handler is added before the thread starts,
    // so no early message goes unrecorded.
    lo_server_thread_add_method(thread_, nullptr, nullptr, &TestNsmServer::onMessage, this);
    lo_server_thread_start(thread_);
}

TestNsmServer::~TestNsmServer() {
    if (thread_ != nullptr) {
        // Once the thread has stopped no handler can run, so client_ is freed below without the
        // lock.
        lo_server_thread_stop(thread_);
        lo_server_thread_free(thread_);
    }
    if (client_ != nullptr) lo_address_free(client_);
}

std::string TestNsmServer::url() const {
    if (thread_ == nullptr) return {};
    char* text = lo_server_thread_get_url(thread_);
    std::string url = text;
    // liblo allocates this string and leaves freeing it to the caller.
    free(text);
    return url;
}

int TestNsmServer::onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message message,
                             void* context) {
    auto* self = static_cast<TestNsmServer*>(context);
    Message received{path, {}};
    for (int i = 0; i < argc; ++i) {
        // Other argument types are skipped, so positions can shift: for types "sfi" the int ends
        // up at index 1.
        if (types[i] == 's') received.arguments.emplace_back(&argv[i]->s);
        if (types[i] == 'i') received.arguments.push_back(std::to_string(argv[i]->i));
    }
    const bool announce = std::string_view(path) == "/nsm/server/announce";
    {
        std::lock_guard lock(self->mutex_);
        if (announce && self->answer_) {
            if (self->client_ != nullptr) lo_address_free(self->client_);
            lo_address source = lo_message_get_source(message);
            // The source address belongs to the message, which liblo frees after the handler
            // returns, so a separate one is built from its parts.
            self->client_ = lo_address_new_with_proto(lo_address_get_protocol(source), lo_address_get_hostname(source),
                                                      lo_address_get_port(source));
        }
        // Stored under the same lock as client_, so a test that sees the announce can send
        // requests at once.
        self->messages_.push_back(received);
    }
    self->arrived_.notify_all();
    if (announce && self->answer_) {
        lo_message reply = lo_message_new();
        lo_message_add_string(reply, "/nsm/server/announce");
        lo_message_add_string(reply, "Welcome to the tests' session");
        lo_message_add_string(reply, "Test Session Manager");
        lo_message_add_string(reply, ":server-control:optional-gui:");
        self->sendToClient("/reply", reply);
    }
    return 0;
}

void TestNsmServer::sendToClient(const char* path, lo_message message) {
    lo_address client = nullptr;
    {
        std::lock_guard lock(mutex_);
        client = client_;
    }
    // Sending from the server's own socket makes the client's answers come back to this server.
    if (client != nullptr) lo_send_message_from(client, lo_server_thread_get_server(thread_), path, message);
    // The message is owned here and is freed even when there was no client to send it to.
    lo_message_free(message);
}

std::optional<Message> TestNsmServer::waitFor(const std::string& path, const std::string& firstArgument,
                                              std::chrono::milliseconds limit, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::optional<Message> found;
    // The condition is checked before any waiting, so a message that already arrived is returned
    // at once. Messages are only appended, so a mark stays valid: with `from` 5, indices 0 to 4
    // are ignored. When the limit passes, the result is empty.
    arrived_.wait_for(lock, limit, [&] {
        for (std::size_t i = from; i < messages_.size(); ++i) {
            if (messages_[i].path == path && (firstArgument.empty() || messages_[i].argument(0) == firstArgument)) {
                found = messages_[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::size_t TestNsmServer::count() {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::vector<Message> TestNsmServer::messages() {
    std::lock_guard lock(mutex_);
    return messages_;
}

void TestNsmServer::open(const std::string& path, const std::string& displayName, const std::string& clientId) {
    lo_message message = lo_message_new();
    lo_message_add_string(message, path.c_str());
    lo_message_add_string(message, displayName.c_str());
    lo_message_add_string(message, clientId.c_str());
    sendToClient("/nsm/client/open", message);
}

void TestNsmServer::save() { sendToClient("/nsm/client/save", lo_message_new()); }
void TestNsmServer::showGui() { sendToClient("/nsm/client/show_optional_gui", lo_message_new()); }
void TestNsmServer::hideGui() { sendToClient("/nsm/client/hide_optional_gui", lo_message_new()); }

}  // namespace sessiontest
