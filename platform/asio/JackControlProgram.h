#pragma once
// The JACK server's own control program (QjackCtl), which the JACK driver's control panel opens:
// the server, not the driver, owns the period and the sample rate.

namespace platform {

// The program's fixed name, looked up on PATH.
inline constexpr const char* kJackControlProgram = "qjackctl";

// Starts the control program detached from this process, without a shell. False when it is not
// installed or cannot be started.
bool startJackControlProgram();

}  // namespace platform
