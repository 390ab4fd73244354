/*
 * Sends libjack's error and info output through one handler whose atomic flag decides whether it
 * prints, and tests for a server by briefly opening a client.
 */
#include "platform/jack/JackMessages.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<bool> showJackMessages{false};

// libjack calls these from whichever thread failed, its own ones included.
void onJackMessage(const char* text) {
    if (showJackMessages.load(std::memory_order_relaxed) && text != nullptr)
        std::fprintf(stderr, "libjack: %s\n", text);
}

}  // namespace

void routeJackMessages(bool show) {
    // Stored before the handlers go in, so the first message they get already follows the new
    // choice.
    showJackMessages.store(show, std::memory_order_relaxed);
    jack_set_error_function(&onJackMessage);
    jack_set_info_function(&onJackMessage);
}

bool jackServerAnswers() {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("tarvessa-probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
}

}  // namespace platform
