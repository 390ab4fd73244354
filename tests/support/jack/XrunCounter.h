#pragma once
// The late cycles a JACK server reports (an overloaded machine): in one, the graph's audio is not
// whole and a client may read a buffer its source has not written yet, whoever played it. Every
// JACK peer of the tests counts them here, and a test that has no peer of its own to ask opens an
// XrunWatch.

#include <jack/jack.h>

#include <atomic>
#include <string>

namespace testsupport {

class XrunCounter {
public:
    XrunCounter() = default;
    XrunCounter(const XrunCounter&) = delete;
    XrunCounter& operator=(const XrunCounter&) = delete;

    // Before jack_activate: JACK takes callbacks only from a client that is not running.
    void attachTo(jack_client_t* client) { jack_set_xrun_callback(client, &XrunCounter::onXrun, this); }
    // A late cycle is reported a little after it ran: compare counts taken around a whole take.
    int count() const { return count_.load(std::memory_order_acquire); }

private:
    static int onXrun(void* self) {
        static_cast<XrunCounter*>(self)->count_.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }

    std::atomic<int> count_{0};
};

// A client with no ports that only counts the server's late cycles.
class XrunWatch {
public:
    explicit XrunWatch(const std::string& clientName);
    ~XrunWatch();
    XrunWatch(const XrunWatch&) = delete;
    XrunWatch& operator=(const XrunWatch&) = delete;

    bool ok() const { return client_ != nullptr; }
    int xruns() const { return counter_.count(); }

private:
    jack_client_t* client_ = nullptr;
    XrunCounter counter_;
};

}  // namespace testsupport
