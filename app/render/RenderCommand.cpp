#include "app/render/RenderCommand.h"

#include "app/ExitStatus.h"
#include "app/SavedSettings.h"
#include "app/document/DocumentFile.h"
#include "app/document/DocumentFormat.h"
#include "app/render/MidiFile.h"
#include "app/render/MidiRender.h"
#include "app/render/OutputTarget.h"
#include "app/render/PartialFiles.h"
#include "app/render/RenderSpace.h"
#include "app/render/SongLength.h"
#include "app/render/WavWriter.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/VstInstrument.h"
#include "instrument/isolation/IsolatedInstance.h"
#include "platform/ErrorReporter.h"
#include "platform/TerminalText.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using exit_status::kFailed;
using exit_status::kSucceeded;

std::optional<std::string> catalogueName(const std::string& name) {
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries()) {
        if (instrumentNamesEqual(entry.name, name)) return entry.name;
    }
    return std::nullopt;
}

void applyDocument(Instance& instrument, const std::string& bytes, const StandaloneDocument& checked) {
    const int parameterCount = instrument.getParameterCount();
    const StandaloneDocument document = decodeDocument(bytes, {}, parameterCount).value_or(checked);
    // The document's MIDI port is a device's name: a file has no ports, so it plays on every one.
    instrument.setMidiChannel(document.midiChannel);
    instrument.setOctaveShift(document.octaveShift);
    instrument.setKeyRange(document.lowKey, document.highKey);
    instrument.setKeyRangeEnabled(document.keyRangeEnabled != 0);
    if (document.hasChunk()) {
        std::vector<char> chunk = document.chunk;  // the plug-in may keep reading it during the call
        instrument.setChunk(chunk.data(), static_cast<std::intptr_t>(chunk.size()));
    } else if (document.hasParameters()) {
        const int applied = std::min(document.parameterCount, parameterCount);
        for (int i = 0; i < applied; ++i) instrument.setParameter(i, document.parameterValue(i));
        instrument.setProgramName(document.programName.c_str());
    }
}

// The render's instance, loaded at its rate: in the program, or in a process of its own. Null, with
// the load's status in `result`, when it did not load. A loaded instance is never destroyed (its
// plug-in may keep threads of its own): it is closed and left for the process's end, as the
// engine leaves its own.
Instance* loadInstance(const std::string& name, const RenderOptions& options, bool isolated, int& result) {
    if (isolated) {
        auto instance =
            std::make_unique<isolation::IsolatedInstance>(0, isolation::IsolatedInstrument::hostProgramBeside());
        const auto largest = static_cast<std::uint32_t>(
            std::clamp<int>(options.blockFrames, VstInstrument::kSubBlockFrames, isolation::kMaxFrames));
        result = instance->load(name, static_cast<float>(options.rate), largest);
        if (result != 0) return nullptr;
        // No driver sets a period to keep to: a block waits for the child as long as it works.
        instance->child().setLeastWait(isolation::IsolatedInstrument::kOfflineWait);
        return instance.release();
    }
    auto instance = std::make_unique<VstInstrument>(0);
    instance->setSampleRate(static_cast<float>(options.rate));
    result = instance->load(name);
    if (result != VstInstrument::kLoadOk) return nullptr;
    return instance.release();
}

// The driver channels the render writes: the plug-in's outputs as the instance routes them, at
// least a pair. An instance in a process of its own plays into its output pair.
int channelsOf(Instance& instance) {
    int channels = 2;
    if (const auto* local = dynamic_cast<const VstInstrument*>(&instance)) {
        for (int i = 0; i < local->numOutputs(); ++i) channels = std::max(channels, local->outputChannel(i) + 1);
    }
    return channels;
}

// Whether an instance in a process of its own left a block unanswered: that block is a gap in
// the song, so the render goes no further and is not kept.
bool leftABlock(Instance& instance) {
    auto* isolated = dynamic_cast<isolation::IsolatedInstance*>(&instance);
    return isolated != nullptr && isolated->child().missedPeriods() > 0;
}

// What became of an instance's own process, once it left a block.
std::string isolatedFault(Instance& instance) {
    if (const Instance::Failure failure = instance.failure(); failure.failed) return failure.how;
    return "left a block unanswered for " + std::to_string(isolation::IsolatedInstrument::kOfflineWait.count() / 1000) +
           " s";
}

bool isolationRequested(const RenderOptions& options, const std::string& instrument) {
    std::optional<bool> saved;
    if (options.isolation == IsolationChoice::Unasked) {
        if (const auto profile = settings::openProfile()) saved = settings::readAudioSettings(*profile).isolation;
    }
    return isolationPlan(options.isolation, saved).isolates(instrument);
}

int refuseOutput(const RenderOptions& options, const std::string& reason, std::ostream& err) {
    err << "tarvessa: " << options.out << " cannot be written: " << reason;
    if (reason == kAlreadyExists) err << "; --force replaces it";
    err << "; nothing was written\n";
    return kFailed;
}

// Why the output may not be written, or nothing. Checked before the instrument loads, so that a
// refusal costs nothing; the file's open checks again.
std::optional<std::string> outputRefusal(const RenderOptions& options) {
    // The same file by device and inode: however it is spelled or linked, replacing it would
    // lose what the render reads.
    if (sameFile(options.out, options.midiFile)) return "it is the MIDI file being rendered";
    if (options.document && sameFile(options.out, *options.document)) return "it is the document being rendered";
    std::string reason;
    if (!checkOutputTarget(options.out, options.force, reason)) return reason;
    return std::nullopt;
}

class ProgressBar {
public:
    explicit ProgressBar(std::ostream& err) : err_(err) {}
    void show(std::int64_t done, std::int64_t total) {
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (percent == shown_) return;
        shown_ = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
             << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << std::setw(3) << percent << '%'
             << std::flush;
    }
    void end() {
        if (shown_ >= 0) err_ << '\n';
    }

private:
    std::ostream& err_;
    int shown_ = -1;
};

}  // namespace

int runRenderCommand(const RenderOptions& options, std::ostream& out, std::ostream& err) {
    platform::LineErrorReporter lines(err);
    const platform::ScopedErrorReporter reporting(lines);

    std::string fault;
    const auto song = readMidiFile(options.midiFile, fault);
    if (!song) {
        err << "tarvessa: " << options.midiFile << ": " << fault << "; nothing was written\n";
        return kFailed;
    }
    if (const auto tooLong = songLengthFault(*song, options.tailSeconds, options.maxLengthSeconds)) {
        err << "tarvessa: " << options.midiFile << ": " << *tooLong << "; nothing was written\n";
        return kFailed;
    }

    std::string documentBytes;
    std::optional<StandaloneDocument> document;
    std::string instrumentName;
    if (options.document) {
        const auto bytes = readDocumentFile(*options.document);
        if (bytes) document = decodeDocument(*bytes, {}, 0);
        if (!document) {
            err << "tarvessa: " << printable(*options.document) << ": "
                << (bytes ? "not a readable document" : "cannot be read") << "; nothing was written\n";
            return kFailed;
        }
        documentBytes = *bytes;
        instrumentName = document->instrumentName;
    } else {
        instrumentName = options.instrument.value_or("");
    }

    if (const auto refusal = outputRefusal(options)) return refuseOutput(options, *refusal, err);

    InstrumentCatalogue::build();
    const auto name = catalogueName(instrumentName);
    if (!name) {
        err << "tarvessa: unknown instrument \"" << printable(instrumentName) << "\"; nothing was written\n";
        return kFailed;
    }
    int result = 0;
    Instance* const loaded = loadInstance(*name, options, isolationRequested(options, *name), result);
    if (loaded == nullptr) {
        err << "tarvessa: instrument \"" << *name << "\" failed to load (error " << result
            << "); nothing was written\n";
        return kFailed;
    }
    Instance& instance = *loaded;
    if (document) applyDocument(instance, documentBytes, *document);
    const int channels = channelsOf(instance);

    const std::int64_t length = renderLength(*song, {options.rate, options.blockFrames, options.tailSeconds});
    if (const auto full = diskSpaceFault(options.out, floatWavBytes(length, channels))) {
        err << "tarvessa: " << options.out << " cannot be written: " << *full << "; nothing was written\n";
        instance.close(platform::deadlineIn(Instance::kRenderWait));
        return kFailed;
    }

    // Named only once whole: a render that fails leaves nothing under the name asked for.
    WavWriter wav(WavWriter::Naming::AfterFinish);
    if (!wav.open(options.out, channels, static_cast<int>(options.rate), fault,
                  options.force ? WavWriter::Existing::Replace : WavWriter::Existing::Refuse)) {
        instance.close(platform::deadlineIn(Instance::kRenderWait));
        return refuseOutput(options, fault, err);
    }
    // Interrupted, the render takes its hidden file with it.
    const RemoveOnSignal removeOnSignal(wav.writingPath());

    RenderSettings settings{options.rate, options.blockFrames, options.tailSeconds};
    std::vector<float> interleaved;
    ProgressBar bar(err);
    const auto started = std::chrono::steady_clock::now();
    const bool rendered = renderSong(
        instance, *song, settings, channels,
        [&](const float* const* planar, int channelCount, int frames) {
            interleaved.resize(static_cast<std::size_t>(channelCount) * static_cast<std::size_t>(frames));
            for (int n = 0; n < frames; ++n) {
                for (int c = 0; c < channelCount; ++c) {
                    interleaved[static_cast<std::size_t>(n * channelCount + c)] = planar[c][n];
                }
            }
            return !leftABlock(instance) && wav.write(interleaved.data(), frames);
        },
        [&](std::int64_t done, std::int64_t total) {
            if (options.progress) bar.show(done, total);
        });
    bar.end();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::optional<std::string> lost =
        leftABlock(instance) ? std::optional<std::string>(isolatedFault(instance)) : std::nullopt;
    instance.close(platform::deadlineIn(Instance::kRenderWait));
    if (lost) {
        err << "tarvessa: the process of instrument \"" << *name << "\": " << *lost << "; nothing was written\n";
        return kFailed;
    }
    if (!rendered) {
        err << "tarvessa: " << options.out << ": the disk refused the rendered audio (" << wav.failure()
            << "); nothing was kept\n";
        return kFailed;
    }
    if (!wav.finish(fault)) return refuseOutput(options, fault, err);
    const double seconds = static_cast<double>(wav.framesWritten()) / options.rate;
    out << "rendered\t" << options.out << '\t' << std::fixed << std::setprecision(3) << seconds << " s\t"
        << std::setprecision(1) << (elapsed > 0.0 ? seconds / elapsed : 0.0) << "x real time\n";
    return kSucceeded;
}
