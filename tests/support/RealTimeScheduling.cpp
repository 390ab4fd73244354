/*
 * Finds out whether this process may get a SCHED_FIFO priority by trying it, and which threads of
 * a process hold a real-time policy by reading their stat entries under /proc.
 */
#include "tests/support/RealTimeScheduling.h"

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport {

bool systemGrantsRealTime(int priority) {
    bool granted = false;
    // The attempt runs on a short-lived thread so the caller keeps its own policy; the join orders
    // the write to the captured result before it is returned.
    std::thread probe([&] {
        sched_param parameters{};
        parameters.sched_priority = priority;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    });
    probe.join();
    return granted;
}

std::vector<std::pair<int, int>> realTimeThreads(pid_t pid) {
    std::vector<std::pair<int, int>> threads;
    // With an error code, a task folder that cannot be opened, as when the process is gone, gives
    // an empty list instead of an exception.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The name, in parentheses, may hold spaces: the fields are counted from its end (the
        // state is field 3, the real-time priority field 40, the policy field 41).
        const auto end = stat.rfind(')');
        // A thread that ended after it was listed leaves no text to read, hence no parenthesis,
        // and is passed over.
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        std::string field;
        int priority = 0;
        int policy = 0;
        for (int number = 3; fields >> field && number <= 41; ++number) {
            if (number == 40) priority = std::stoi(field);
            if (number == 41) policy = std::stoi(field);
        }
        if (policy == SCHED_FIFO || policy == SCHED_RR) threads.emplace_back(policy, priority);
    }
    return threads;
}

}  // namespace testsupport
