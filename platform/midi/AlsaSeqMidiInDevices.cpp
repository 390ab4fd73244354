/*
 * Lists the sequencer's readable ports once, at construction, and opens one by its index in that
 * list as a connection with its own sequencer client and reader thread. Events go from the
 * sequencer's queue through the decoder to the callback on that thread, while start and stop only
 * flip an atomic flag. Closing wakes the thread through a pipe and joins it before releasing what
 * it reads from.
 */
#include "platform/midi/AlsaSeqMidiInDevices.h"

#include "platform/ClientName.h"
#include "platform/midi/AlsaSeqEventDecoder.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

namespace platform {
namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

// alsa-lib writes an error line to stderr when the device node is missing: asking first keeps a
// machine without a sequencer quiet.
bool sequencerPresent() { return ::access(kSequencerDevice, R_OK | W_OK) == 0; }

}  // namespace

// One open device. The reader thread runs from a successful connect until close, but messages
// reach the callback only while started_ is set. A connect that fails halfway leaves its cleanup
// to the destructor, so close must cope with each partly built state.
class AlsaSeqMidiInDevices::Connection final : public OpenMidiIn {
public:
    Connection(MidiInCallback callback, void* context) : callback_(callback), context_(context) {}
    ~Connection() override { close(); }

    // Makes our client, subscribes it to `source` and starts the reader thread.
    bool connect(const std::string& clientName, const AlsaSeqPort& source) {
        // Non-blocking, so the reader can empty the queue until -EAGAIN and then go back to poll,
        // where the wake-up can also reach it.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, clientName.c_str());
        ownPort_ = snd_seq_create_simple_port(seq_, "midi_in", SND_SEQ_PORT_CAP_WRITE,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (ownPort_ < 0 || snd_seq_connect_from(seq_, ownPort_, source.client, source.port) < 0) return false;
        source_ = source;
        subscribed_ = true;

        const int seqDescriptors = snd_seq_poll_descriptors_count(seq_, POLLIN);
        // One slot must stay free for the wake pipe: with 8 entries, at most 7 sequencer
        // descriptors fit.
        if (seqDescriptors <= 0 || static_cast<std::size_t>(seqDescriptors) >= descriptors_.size()) return false;
        snd_seq_poll_descriptors(seq_, descriptors_.data(), static_cast<unsigned>(seqDescriptors), POLLIN);
        if (::pipe2(wake_.data(), O_CLOEXEC | O_NONBLOCK) != 0) return false;
        descriptors_[seqDescriptors] = pollfd{wake_[0], POLLIN, 0};
        descriptorCount_ = static_cast<nfds_t>(seqDescriptors + 1);
        // Started last, since the thread uses the descriptors and the handle without a lock;
        // nothing changes them until it is joined.
        reader_ = std::thread([this] { read(); });
        return true;
    }

    bool start() override { return setStarted(true); }
    bool stop() override { return setStarted(false); }

    // May be called again, as the destructor does: handles are reset once released. Not to be
    // called from the callback, which runs on the very thread joined here.
    void close() override {
        started_.store(false, std::memory_order_release);
        if (reader_.joinable()) {
            const char wake = 1;
            // A signal may interrupt the write; without the retry the reader could stay in its
            // endless poll and the join would never return.
            while (::write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
            }
            reader_.join();
        }
        for (int& fd : wake_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
        if (seq_ != nullptr) {
            // Only undone when the subscription was made; a failed connect may have left ownPort_
            // at -1.
            if (subscribed_) snd_seq_disconnect_from(seq_, ownPort_, source_.client, source_.port);
            snd_seq_close(seq_);
        }
        seq_ = nullptr;
        subscribed_ = false;
    }

private:
    bool setStarted(bool started) {
        if (seq_ == nullptr) return false;
        started_.store(started, std::memory_order_release);
        return true;
    }

    // The reader thread: waits for events or for the wake-up that ends it.
    void read() {
        while (true) {
            // An interrupted poll is no reason to end: the drain below then finds either events or
            // -EAGAIN.
            if (::poll(descriptors_.data(), descriptorCount_, -1) < 0 && errno != EINTR) return;
            // The wake pipe holds the last used slot. Its byte is never read, as a single wake-up
            // ends the thread for good.
            if (descriptors_[descriptorCount_ - 1].revents != 0) return;
            while (true) {
                snd_seq_event_t* event = nullptr;
                const int result = snd_seq_event_input(seq_, &event);
                if (result == -EAGAIN) break;
                // -ENOSPC reports an overrun of the input queue: the events after it still come.
                if (result == -ENOSPC) continue;
                if (result < 0) return;  // the sequencer went away
                // Events that arrive while stopped are still taken off the queue and dropped, so a
                // later start does not deliver old notes.
                if (event == nullptr || !started_.load(std::memory_order_acquire)) continue;
                // The sequencer's events carry no frame of the audio's clock: as soon as possible.
                decoder_.decode(
                    *event, [this](std::uint32_t message) { callback_(kMimData, context_, message, FrameStamp{}); });
            }
        }
    }

    const MidiInCallback callback_;
    void* const context_;
    snd_seq_t* seq_ = nullptr;
    int ownPort_ = -1;
    AlsaSeqPort source_;
    bool subscribed_ = false;
    std::array<int, 2> wake_{-1, -1};
    std::array<pollfd, 8> descriptors_{};
    nfds_t descriptorCount_ = 0;
    AlsaSeqEventDecoder decoder_;
    std::atomic<bool> started_{false};
    std::thread reader_;
};

AlsaSeqMidiInDevices::AlsaSeqMidiInDevices(std::string clientName) : clientName_(std::move(clientName)) {
    if (!sequencerPresent()) return;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return;
    const int ownClient = snd_seq_client_id(seq);

    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_malloc(&clientInfo);
    snd_seq_port_info_malloc(&portInfo);
    // -1 starts the walk before the first client; the query then moves clientInfo on to the next
    // one each time. The ports below are walked the same way.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        // Skips the sequencer's own system client and the temporary client made for this listing.
        if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient) continue;
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(seq, portInfo) >= 0) {
            const unsigned capabilities = snd_seq_port_info_get_capability(portInfo);
            // Both bits are needed: one allows reading from the port, the other allows subscribing
            // to it, which is how connect attaches. Ports marked as not for export are left out.
            const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            if ((capabilities & wanted) != wanted || (capabilities & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) continue;
            ports_.push_back(AlsaSeqPort{client, snd_seq_port_info_get_port(portInfo),
                                         snd_seq_client_info_get_name(clientInfo),
                                         snd_seq_port_info_get_name(portInfo)});
        }
    }
    snd_seq_port_info_free(portInfo);
    snd_seq_client_info_free(clientInfo);
    snd_seq_close(seq);
}

int AlsaSeqMidiInDevices::count() const { return static_cast<int>(ports_.size()); }

std::optional<std::string> AlsaSeqMidiInDevices::productName(int device) const {
    if (device < 0 || device >= count()) return std::nullopt;
    return ports_[device].clientName + ":" + ports_[device].portName;
}

std::unique_ptr<OpenMidiIn> AlsaSeqMidiInDevices::open(int device, MidiInCallback callback, void* context) {
    if (device < 0 || device >= count() || callback == nullptr) return nullptr;
    auto connection = std::make_unique<Connection>(callback, context);
    // An empty name given at construction means the program's current client name, looked up at
    // each open. On failure the connection is destroyed here, which releases whatever connect had
    // set up.
    if (!connection->connect(clientName_.empty() ? clientName() : clientName_, ports_[device])) return nullptr;
    return connection;
}

}  // namespace platform
