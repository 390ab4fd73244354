#include "app/commands/PluginProbe.h"

#include "instrument/vst/VstAbi.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kAnswerMark = "tarvessa-probe\t";
constexpr std::size_t kMaxAnswer = 4096;

// The probe child's process group while one runs; 0 while none does. Read by signal handlers.
std::atomic<pid_t> runningProbe{0};

// The library runs in the child with the answer's descriptor open, and can write to it: only a
// line with the token the parent gave the child (on its standard input, read before the library
// is loaded) is the child's own answer.
std::string newToken() {
    std::random_device entropy;
    char token[33];
    std::snprintf(token, sizeof token, "%08x%08x%08x%08x", entropy(), entropy(), entropy(), entropy());
    return token;
}

std::string readToken() {
    std::string token;
    char c = 0;
    while (token.size() < 64) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        token += c;
    }
    return token;
}

// The entry point's result, copied without touching memory that is not there: a function that
// returns nothing leaves any value at all behind. False when it points at nothing readable.
bool readEffect(const AEffect* effect, AEffect& copy) {
    if (effect == nullptr) return false;
    iovec local{&copy, sizeof copy};
    iovec remote{const_cast<AEffect*>(effect), sizeof copy};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof copy);
}

std::intptr_t probeHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// One field of the answer line: no tab or line break may come from a plug-in's strings.
std::string field(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) out += static_cast<unsigned char>(*c) < 0x20 ? ' ' : *c;
    return out;
}

std::string askString(AEffect* effect, std::int32_t opcode) {
    char text[256] = {};
    effect->dispatcher(effect, opcode, 0, 0, text, 0.0f);
    text[sizeof text - 1] = '\0';
    return field(text);
}

void answer(int fd, const std::string& token, const std::string& line) {
    const std::string text = std::string(kAnswerMark) + token + "\t" + line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

ProbeResult refused(std::string reason) {
    ProbeResult result;
    result.reason = std::move(reason);
    return result;
}

ProbeResult parseAnswer(const std::string& output, const std::string& token) {
    const std::string ours = std::string(kAnswerMark) + token + "\t";
    const std::size_t mark = output.find(ours);
    if (mark == std::string::npos) return refused("gave no answer");
    std::string line = output.substr(mark + ours.size());
    line = line.substr(0, line.find('\n'));
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields[0] == "refused" && fields.size() >= 2) return refused(fields[1]);
    if ((fields[0] != "instrument" && fields[0] != "effect") || fields.size() != 3) return refused("gave no answer");
    ProbeResult result;
    result.kind = fields[0] == "instrument" ? ProbeResult::Kind::Instrument : ProbeResult::Kind::Effect;
    result.vendor = fields[1];
    result.product = fields[2];
    return result;
}

}  // namespace

int runPluginProbe(const std::string& file) {
    // The answer keeps a descriptor of its own; the library's prints go to /dev/null.
    const int out = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (out < 0 || null < 0) return 2;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);

    const std::string token = readToken();
    ::dup2(null, STDIN_FILENO);

    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = ::dlerror();
        answer(out, token, "refused\tnot a library that loads (" + field(error != nullptr ? error : "?") + ")");
        ::_exit(0);
    }
    void* symbol = ::dlsym(library, "VSTPluginMain");
    if (symbol == nullptr) symbol = ::dlsym(library, "main");
    if (symbol == nullptr) {
        answer(out, token, "refused\tnot a VST 2 plug-in (no VSTPluginMain or main)");
        ::_exit(0);
    }
    VstPluginEntryProc entry = nullptr;
    std::memcpy(&entry, &symbol, sizeof entry);
    AEffect* effect = entry(&probeHost);
    // Only a real effect ("VstP") is answered for.
    AEffect seen{};
    if (!readEffect(effect, seen) || seen.magic != vst::kEffectMagic || seen.dispatcher == nullptr) {
        answer(out, token, "refused\tits entry point gives no VST 2 plug-in");
        ::_exit(0);
    }
    const bool instrument = (seen.flags & vst::effFlagsIsSynth) != 0;
    answer(out, token,
           std::string(instrument ? "instrument" : "effect") + "\t" + askString(effect, vst::effGetVendorString) +
               "\t" + askString(effect, vst::effGetProductString));
    // No close and no unloading: a plug-in's teardown is not ours to wait for.
    ::_exit(0);
}

void endRunningProbe() {
    const pid_t group = runningProbe.load();
    if (group > 0) ::kill(-group, SIGKILL);
}

ProbeResult probePlugin(const std::string& self, const std::string& file, std::chrono::milliseconds limit) {
    int pipeFds[2];
    int tokenFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return refused(std::string("could not be probed: ") + std::strerror(errno));
    if (::pipe2(tokenFds, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return refused(std::string("could not be probed: ") + std::strerror(error));
    }
    // Far below a pipe's buffer: written whole before the child exists.
    const std::string token = newToken();
    const std::string tokenLine = token + "\n";
    const bool tokenSent =
        ::write(tokenFds[1], tokenLine.data(), tokenLine.size()) == static_cast<ssize_t>(tokenLine.size());
    ::close(tokenFds[1]);
    const pid_t parent = ::getpid();
    const pid_t child = tokenSent ? ::fork() : -1;
    if (child < 0) {
        const int error = tokenSent ? errno : EIO;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::close(tokenFds[0]);
        return refused(std::string("could not be probed: ") + std::strerror(error));
    }
    if (child == 0) {
        // A group of its own, so that whatever the library starts ends with it; and an end of its
        // own should the scan end first (killed, stopped), which it may no longer tell us.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(tokenFds[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        ::execl(self.c_str(), self.c_str(), "--probe", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(child, child);
    runningProbe.store(child);
    ::close(pipeFds[1]);
    ::close(tokenFds[0]);

    std::string output;
    bool timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char block[512];
        const ssize_t n = ::read(pipeFds[0], block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child closed its end: it has ended, or is ending
        if (output.size() < kMaxAnswer) output.append(block, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The child may have shut its output and still run: it gets the rest of its time.
    while (!timedOut && ::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (timedOut) {
        ::kill(-child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    runningProbe.store(0);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (timedOut) return refused("did not answer within " + std::to_string(seconds) + " s (it hangs at load)");
    if (WIFSIGNALED(status)) {
        return refused(std::string("crashed at load (") + ::strsignal(WTERMSIG(status)) + ")");
    }
    ProbeResult result = parseAnswer(output, token);
    if (result.kind == ProbeResult::Kind::Refused && result.reason == "gave no answer" && WIFEXITED(status))
        result.reason = "ended at load with status " + std::to_string(WEXITSTATUS(status)) + " and gave no answer";
    return result;
}
