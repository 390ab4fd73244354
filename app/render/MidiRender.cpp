#include "app/render/MidiRender.h"

#include "instrument/MidiQueue.h"
#include "instrument/VstInstrument.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::int64_t frameOf(double seconds, double rate) { return static_cast<std::int64_t>(std::llround(seconds * rate)); }

std::int64_t renderLength(const MidiFileContents& song, const RenderSettings& settings) {
    return frameOf(song.lastMessageSeconds, settings.rate) + frameOf(settings.tailSeconds, settings.rate);
}

bool renderSong(Instance& instrument, const MidiFileContents& song, const RenderSettings& settings, int channelCount,
                const RenderSink& sink, const RenderProgress& progress) {
    constexpr int kSubBlock = VstInstrument::kSubBlockFrames;
    const std::int64_t total = renderLength(song, settings);
    const int block = settings.blockFrames;
    std::vector<float> samples(static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(block));
    std::vector<float*> channels(static_cast<std::size_t>(channelCount));
    std::vector<float*> subBlockChannels(static_cast<std::size_t>(channelCount));
    for (int c = 0; c < channelCount; ++c)
        channels[static_cast<std::size_t>(c)] = samples.data() + static_cast<std::size_t>(c) * block;

    const std::uint64_t cleared = channelCount >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << channelCount) - 1;

    std::size_t next = 0;
    // Messages queued and not yet sent, at most: the queue must never overflow and drop one.
    std::uint64_t queued = 0;
    for (std::int64_t start = 0; start < total; start += block) {
        const int frames = static_cast<int>(std::min<std::int64_t>(block, total - start));
        std::fill(samples.begin(), samples.end(), 0.0f);
        int offset = 0;
        while (offset < frames) {
            const auto dueBefore = [&](int subBlockStart) {
                const std::int64_t end = start + std::min(subBlockStart + kSubBlock, frames);
                return next < song.messages.size() && frameOf(song.messages[next].seconds, settings.rate) < end;
            };
            while (dueBefore(offset) && queued < MidiQueue::kCapacity) {
                instrument.receiveMidi(0, song.messages[next].message, {});
                ++next;
                ++queued;
            }
            // Up to the next sub-block that has a message of its own to queue, in one call: the
            // instance cuts it into the same sub-blocks and sends one queued message before each.
            int until = offset + kSubBlock;
            while (until < frames && !dueBefore(until)) until += kSubBlock;
            until = std::min(until, frames);
            for (int c = 0; c < channelCount; ++c) {
                subBlockChannels[static_cast<std::size_t>(c)] = channels[static_cast<std::size_t>(c)] + offset;
            }
            // These frames still hold the block's zeros: the instance may render into them
            // instead of into its own buffers and then adding.
            std::uint64_t clearChannels = cleared;
            instrument.render(nullptr, 0, subBlockChannels.data(), channelCount, until - offset, {}, &clearChannels);
            const auto subBlocks = static_cast<std::uint64_t>((until - offset + kSubBlock - 1) / kSubBlock);
            queued -= std::min(queued, subBlocks);
            offset = until;
        }
        if (!sink(channels.data(), channelCount, frames)) return false;
        if (progress) progress(start + frames, total);
    }
    return true;
}
