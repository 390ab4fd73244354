#pragma once
// libjack writes its own errors and notes to stderr ("Cannot connect to server socket ...") for
// every client that cannot reach a server. They go through here instead: silent unless shown,
// and then marked as libjack's.

namespace platform {

// Installs our handlers for libjack's error and info output; `show` writes them to stderr.
// Call before the first JACK client is opened; may be called again to change `show`.
void routeJackMessages(bool show);

// Whether a JACK server answers under the server name of this process's environment. Never
// starts one.
bool jackServerAnswers();

}  // namespace platform
