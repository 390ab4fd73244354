#pragma once
// A small session manager of the tests' own: the server side of the NSM protocol (API 1.1) on a
// liblo thread. It answers an announce, keeps every message a client sends, and sends the
// client the requests a test asks for. Its URL goes into NSM_URL for the program under test.

#include <lo/lo.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sessiontest {

// One OSC message, its arguments as text (ints written in decimal).
struct Message {
    std::string path;
    std::vector<std::string> arguments;
    std::string argument(std::size_t i) const { return i < arguments.size() ? arguments[i] : std::string(); }
};

class TestNsmServer {
public:
    // `answer` false: the server takes no announce (a manager that is not there after all).
    explicit TestNsmServer(bool answer = true);
    ~TestNsmServer();
    TestNsmServer(const TestNsmServer&) = delete;
    TestNsmServer& operator=(const TestNsmServer&) = delete;

    std::string url() const;
    // The first message of this path (and first argument, when given) received since `from` (an
    // index into the messages), waiting up to `limit`.
    std::optional<Message> waitFor(const std::string& path, const std::string& firstArgument = {},
                                   std::chrono::milliseconds limit = std::chrono::seconds(30), std::size_t from = 0);
    // How many messages arrived so far: a mark for waitFor's `from`.
    std::size_t count();
    std::vector<Message> messages();

    // Requests to the client that announced last.
    void open(const std::string& path, const std::string& displayName, const std::string& clientId);
    void save();
    void showGui();
    void hideGui();

private:
    static int onMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message message, void* self);
    void sendToClient(const char* path, lo_message message);

    bool answer_;
    lo_server_thread thread_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Message> messages_;
    lo_address client_ = nullptr;
};

}  // namespace sessiontest
