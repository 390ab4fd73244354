/*
 * Records JACK input ports into buffers that the constructor sizes before the client is activated.
 * The process callback appends each period at the same position in every channel and logs when
 * that period began; readers see the result through atomic counters. A new take begins in the
 * callback, not in the calling thread, which only raises flags. The client must have opened, as
 * ok() tells, before ports are connected or read.
 */
#include "tests/support/jack/JackRecorder.h"

#include "tests/support/WaitUntil.h"

#include <chrono>
#include <cstring>
#include <thread>

JackRecorder::JackRecorder(const std::string& clientName, int channels, double seconds) {
    jack_status_t status{};
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackUseExactName),
                               &status);
    if (client_ == nullptr) return;
    // Frames per channel: 2 seconds at 44100 Hz reserve 88200 floats for each port.
    const auto capacity = static_cast<std::size_t>(seconds * jack_get_sample_rate(client_));
    for (int c = 0; c < channels; ++c) {
        const std::string name = "in_" + std::to_string(c + 1);
        ports_.push_back(jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        data_.emplace_back(capacity, 0.0f);
    }
    // The extra entry covers a last period that is cut short: 88200 frames give 5512 + 1 entries.
    periods_.resize(capacity / 16 + 1);  // JACK's shortest period is 16 frames
    jack_set_process_callback(client_, &JackRecorder::process, this);
    xruns_.attachTo(client_);
    // Nulling the pointer makes ok() false and keeps the destructor from closing the client twice.
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackRecorder::~JackRecorder() {
    if (client_ != nullptr) jack_client_close(client_);
}

std::string JackRecorder::portName(int channel) const {
    return jack_port_name(ports_[static_cast<std::size_t>(channel)]);
}

bool JackRecorder::connectFrom(const std::string& pattern, int channel) {
    const char** found = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (found == nullptr) return false;
    const bool connected = found[0] != nullptr && jack_connect(client_, found[0], portName(channel).c_str()) == 0;
    jack_free(found);
    return connected;
}

bool JackRecorder::isConnected(const std::string& pattern, const std::string& to) const {
    const char** found = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, 0);
    if (found == nullptr) return false;
    jack_port_t* port = found[0] != nullptr ? jack_port_by_name(client_, found[0]) : nullptr;
    const bool connected = port != nullptr && jack_port_connected_to(port, to.c_str()) != 0;
    jack_free(found);
    return connected;
}

std::int64_t JackRecorder::indexOfFrameTime(jack_nframes_t frameTime) const {
    const std::size_t count = periodCount_.load(std::memory_order_acquire);
    std::int64_t index = 0;
    for (std::size_t p = 0; p < count; ++p) {
        // The subtraction is unsigned, so a time before the period's start wraps to a huge offset
        // and one comparison checks both ends. With periods of 256 frames starting at 1000 and
        // 1512, time 1520 misses the first, adds 256 to the index, and is found at 256 + 8 = 264.
        const jack_nframes_t offset = frameTime - periods_[p].start;
        if (offset < periods_[p].frames) return index + offset;
        index += periods_[p].frames;
    }
    return -1;
}

std::vector<float> JackRecorder::channel(int c) const {
    const auto& all = data_[static_cast<std::size_t>(c)];
    return std::vector<float>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(frames()));
}

int JackRecorder::sampleRate() const { return static_cast<int>(jack_get_sample_rate(client_)); }

int JackRecorder::process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    r->period_.store(static_cast<int>(frames), std::memory_order_relaxed);
    // Counted before the recording check, so waitForCycles() also works between takes.
    r->cycles_.fetch_add(1, std::memory_order_release);
    if (!r->recording_.load(std::memory_order_acquire)) return 0;
    // The flag is cleared last: a reader that sees it false also sees the counters at zero, not
    // the last take's length.
    if (r->freshTake_.load(std::memory_order_acquire)) {
        r->count_.store(0, std::memory_order_relaxed);
        r->periodCount_.store(0, std::memory_order_relaxed);
        r->freshTake_.store(false, std::memory_order_release);
    }
    const std::size_t at = r->count_.load(std::memory_order_relaxed);
    const std::size_t capacity = r->data_.empty() ? 0 : r->data_[0].size();
    // A full buffer gives n = 0, and nothing more is stored. With room for 88200 frames and
    // periods of 256, the 345th period keeps only its first 136.
    const std::size_t n = std::min<std::size_t>(frames, capacity - at);
    if (const std::size_t p = r->periodCount_.load(std::memory_order_relaxed); n > 0 && p < r->periods_.size()) {
        r->periods_[p] = {jack_last_frame_time(r->client_), static_cast<jack_nframes_t>(n)};
        r->periodCount_.store(p + 1, std::memory_order_release);
    }
    for (std::size_t c = 0; c < r->ports_.size(); ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(r->ports_[c], frames));
        std::memcpy(r->data_[c].data() + at, in, n * sizeof(float));
    }
    // Published after all channels are copied, so channel() does not return frames still being
    // written.
    r->count_.store(at + n, std::memory_order_release);
    return 0;
}

bool JackRecorder::waitForCycles(int count) const {
    const std::uint64_t target = cycles_.load(std::memory_order_acquire) + static_cast<std::uint64_t>(count);
    return testsupport::waitUntil(std::chrono::seconds(60),
                                  [&] { return cycles_.load(std::memory_order_acquire) >= target; });
}
