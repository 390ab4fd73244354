// The instrument host: the program starts one per isolated instance, with one end of a socket
// pair as its only argument, and the instance lives here, so that a plug-in that crashes or hangs
// takes only this process with it.
#include "instrument/isolation/InstrumentHost.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // Never outlive the program; the parent may have ended before the request was made.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 3 || std::strcmp(argv[1], "--socket") != 0) {
        std::fprintf(stderr, "tarvessa-instrument-host: started by the program only\n");
        return 2;
    }
    char* end = nullptr;
    const long socket = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || socket < 3 || socket > 1 << 20) return 2;
    if (::getppid() == 1) return 1;
    // The program's end of a socket that closed: no signal, a failed send.
    ::signal(SIGPIPE, SIG_IGN);
    // The program's stop signals are the program's to act on: a terminal's Ctrl-C (or a stop sent
    // to the program's process group) reaches this process too, which must go on playing and
    // answering while the program closes in its own order. The program ends it (a Close, then a
    // kill past the deadline), and its death ends this process too.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    isolation::InstrumentHost host(static_cast<int>(socket));
    return host.run();
}
