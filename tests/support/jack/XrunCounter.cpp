/*
 * Opens a client on a JACK server that is already running, attaches the counter before activation,
 * and falls back to a null client if opening or activating fails.
 */
#include "tests/support/jack/XrunCounter.h"

namespace testsupport {

XrunWatch::XrunWatch(const std::string& clientName) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (client_ == nullptr) return;
    counter_.attachTo(client_);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

XrunWatch::~XrunWatch() {
    if (client_ != nullptr) jack_client_close(client_);
}

}  // namespace testsupport
