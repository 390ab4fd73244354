/*
 * Runs the player without windows, from its options to an exit status. runHeadlessCommand prepares
 * the loop and the watchdog and checks the song and the recording target before it starts the
 * engine. HeadlessPlayer then opens the audio, loads the instruments and plays, while its watchers
 * report what changes. A step that fails sets the status, which the later steps test before they
 * run; once the engine has started, the ending steps are reached whatever the status is. Results
 * go to out as tab-separated lines, faults to err.
 */
#include "app/headless/HeadlessPlayer.h"

#include "app/AbandonedReport.h"
#include "app/ExitStatus.h"
#include "app/SavedSettings.h"
#include "app/StopWatchdog.h"
#include "app/headless/HeadlessLoop.h"
#include "app/record/Recording.h"
#include "app/render/MidiFile.h"
#include "app/render/MidiFilePlayer.h"
#include "app/render/OutputTarget.h"
#include "app/render/SongLength.h"
#include "audio/Audio.h"
#include "audio/DriverIndex.h"
#include "engine/Application.h"
#include "instrument/Instance.h"
#include "instrument/InstrumentCatalogue.h"
#include "instrument/isolation/IsolatedInstrument.h"
#include "platform/ErrorReporter.h"
#include "platform/StatusCodes.h"
#include "platform/TerminalText.h"
#include "platform/jack/JackAudioClient.h"
#include "platform/jack/JackMessages.h"
#include "resources/DriverReasons.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <ostream>
#include <sstream>

namespace {

using exit_status::kFailed;
using exit_status::kSucceeded;

// Without a profile the default-constructed settings are used, so callers need no separate case
// for it.
settings::AudioSettings readSavedSettings() {
    const auto profile = settings::openProfile();
    return profile ? settings::readAudioSettings(*profile) : settings::AudioSettings{};
}

// Two names give "A", "B"; an empty list gives the bare word none, so a message never breaks off
// after its colon.
std::string quotedList(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

// A name's position here is the index that setProtocol takes, so the order must be kept.
std::vector<std::string> protocolNames(Application& engine) {
    std::vector<std::string> names;
    for (int i = 0; i < engine.getProtocolCount(); ++i) names.push_back(engine.getProtocolName(i));
    return names;
}

// These are the drivers of the protocol active at the time of the call, so setProtocol has to come
// first.
std::vector<std::string> driverNames(Application& engine) {
    std::vector<std::string> names;
    for (int i = 0; i < engine.getDriverCount(); ++i) names.push_back(engine.getDriverName(i));
    return names;
}

std::vector<std::string> instrumentNames() {
    std::vector<std::string> names;
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries()) names.push_back(entry.name);
    return names;
}

// The catalogue's own spelling of an instrument name, or nothing. (The catalogue's lookup falls
// back to its first entry for an unknown name; a player asked for one must say so instead.)
std::optional<std::string> catalogueName(const std::string& name) {
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries()) {
        if (instrumentNamesEqual(entry.name, name)) return entry.name;
    }
    return std::nullopt;
}

// Takes the negative result of openInstrument. Codes other than the two tested share the last
// text, which is why the caller prints the number as well.
std::string loadErrorText(int code) {
    if (code == status::kLibraryNotLoaded) return "Instrument DLL not found.";
    if (code == status::kNoEffect) return "File not found. (the library's entry point gave no instrument)";
    return "File not found.";
}

// Both the early check of the target and a failed start end here. The hint about --force is added
// only when the reason is exactly kAlreadyExists, since replacing would not help with other
// faults.
int refuseRecording(const std::string& path, const std::string& reason, std::ostream& err) {
    err << "tarvessa: cannot record into " << path << ": " << reason;
    if (reason == kAlreadyExists) err << "; --force replaces it";
    err << '\n';
    return kFailed;
}

// The output count, the rate and the channels in use are the engine's current ones, so openAudio
// must have succeeded before this is called.
int startRecording(Application& engine, Recording& recording, const std::string& path, bool force, std::ostream& out,
                   std::ostream& err) {
    std::string error;
    if (!recording.start(path, engine.getOutputCount(), engine.getSampleRate(), error,
                         force ? WavWriter::Existing::Replace : WavWriter::Existing::Refuse,
                         engine.getOutputChannelsInUse()))
        return refuseRecording(path, error, err);
    // The tap is handed over only after the recorder has started: from here on the audio thread
    // may write into it.
    engine.setRenderTap(recording.tap());
    out << "recording\t" << path << std::endl;
    return kSucceeded;
}

// False when the recording could not be kept whole.
bool finishRecording(Application& engine, std::unique_ptr<Recording>& owned, std::ostream& out, std::ostream& err) {
    Recording& recording = *owned;
    // The tap comes off before finish is called, so that the recorder is not closed while the
    // audio thread may still be writing to it.
    if (!engine.setRenderTap(nullptr)) {
        // The audio thread is stuck in a plug-in and may still be inside the recorder: it is left
        // alone, and the file is left as it is (its header right up to its last checkpoint).
        err << "tarvessa: the recording into " << recording.path()
            << " could not be ended: the audio thread is stuck\n";
        // Gives up ownership without deleting, because destroying the recorder would free memory
        // the stuck thread may still use. The caller's pointer is null afterwards and must not be
        // followed.
        static_cast<void>(owned.release());
        return false;
    }
    const Recording::Summary summary = recording.finish();
    // Dropped frames are reported on their own; the return value follows summary.ok.
    if (summary.framesDropped > 0) {
        err << "tarvessa: " << recording.path() << ": the disk could not keep up; " << summary.framesDropped
            << " frames were dropped\n";
    }
    if (!summary.ok) {
        err << "tarvessa: " << recording.path() << ": " << summary.error << '\n';
        return false;
    }
    // The name asked for, whatever files followed it: each was said when it began.
    out << "recorded\t" << recording.path() << '\t' << std::fixed << std::setprecision(3) << summary.seconds
        << std::defaultfloat << " s\tdropped\t" << summary.framesDropped << '\n';
    return true;
}

}  // namespace

// Reading the drivers of a protocol means activating it, so a listing changes the engine's state.
// The caller therefore either lists or plays, not both in one run.
void HeadlessPlayer::list(Application& engine, std::ostream& out, std::ostream& err) {
    if (!platform::jackServerAnswers())
        err << "tarvessa: " << driverreasons::playerText(driverreasons::Reason::NoJackServer) << '\n';
    const std::vector<std::string> protocols = protocolNames(engine);
    for (std::size_t p = 0; p < protocols.size(); ++p) out << "protocol\t" << protocols[p] << '\n';
    for (std::size_t p = 0; p < protocols.size(); ++p) {
        // A protocol that cannot be activated keeps its own line above but gets no driver lines.
        if (engine.setProtocol(static_cast<int>(p)) != 0) continue;
        for (const std::string& driver : driverNames(engine))
            out << "driver\t" << protocols[p] << '\t' << driver << '\n';
    }
    for (int port = 0; port < engine.getMidiInCount(); ++port) out << "midi-in\t" << engine.getMidiInName(port) << '\n';
    for (const InstrumentEntry& entry : InstrumentCatalogue::entries()) {
        out << "instrument\t" << entry.name << '\t' << entry.installDir << '\n';
    }
}

HeadlessPlayer::HeadlessPlayer(Application& engine, const HeadlessOptions& options, std::ostream& out,
                               std::ostream& err)
    : engine_(engine), options_(options), out_(out), err_(err) {}

// For each choice a value from the options goes before the saved one. The order of steps is fixed
// by what depends on what: the protocol decides which drivers exist, and a driver must be open
// before its latency and rate can be set or read back. The first step that cannot be met returns
// kFailed after a line on err.
int HeadlessPlayer::openAudio(const settings::AudioSettings& saved) {
    // As the application's start: the knob mode is applied whatever happens next.
    engine_.setKnobMode(options_.knobMode.value_or(saved.knobMode));
    if (!saved.autoConnect) platform::setJackAutoConnect(false);
    const IsolationPlan isolation = isolationPlan(options_.isolation, saved.isolation);
    // Both isolation calls come before openInstruments, so the plan is in place when the first
    // instrument loads.
    engine_.setInstanceIsolation(isolation.isolated);
    engine_.keepInProcess(std::string(isolation.inProcess));

    const std::vector<std::string> protocols = protocolNames(engine_);
    // An empty protocol in the options counts as none chosen; the saved one is not tried instead.
    const std::string protocol = options_.protocol.value_or(saved.protocol);
    if (protocol.empty()) {
        err_ << "tarvessa: no audio protocol chosen and none saved; use --protocol with one of "
             << quotedList(protocols) << '\n';
        return kFailed;
    }
    const std::optional<int> protocolIndex = protocolIndexByName(engine_, protocol);
    if (!protocolIndex) {
        err_ << "tarvessa: unknown audio protocol \"" << protocol << "\"; available: " << quotedList(protocols) << '\n';
        return kFailed;
    }
    if (const int result = engine_.setProtocol(*protocolIndex); result != 0) {
        err_ << "tarvessa: audio protocol \"" << protocol << "\" could not be activated (error " << result << ")\n";
        return kFailed;
    }

    const std::vector<std::string> drivers = driverNames(engine_);
    std::string driver;
    // A saved driver belongs to the saved protocol and is used only with it. With protocol A and
    // driver x saved, no options give x, asking for A gives x, and asking for B gives the first
    // driver of B. With no driver saved and neither option given, the name stays empty and the run
    // is refused below.
    if (options_.driver) {
        driver = *options_.driver;
    } else if (!saved.driver.empty() && (!options_.protocol || *options_.protocol == saved.protocol)) {
        driver = saved.driver;
    } else if (options_.protocol && !drivers.empty()) {
        driver = drivers.front();  // a protocol chosen on its own plays through its first driver
    }
    if (driver.empty()) {
        err_ << "tarvessa: no audio driver chosen and none saved; use --driver with one of " << quotedList(drivers)
             << '\n';
        return kFailed;
    }
    const std::optional<int> driverIndex = driverIndexByName(engine_, driver);
    if (!driverIndex) {
        err_ << "tarvessa: unknown driver \"" << driver << "\" for protocol \"" << protocol
             << "\"; available: " << quotedList(drivers) << '\n';
        return kFailed;
    }
    if (const int result = engine_.setDriver(*driverIndex); result != 0) {
        err_ << "tarvessa: driver \"" << driver << "\" could not be opened (error " << result << ")\n";
        // The server is asked only when the driver that failed is a JACK one; for others the
        // answer is simply false.
        const bool jackAnswers = driverreasons::isJackDriver(driver) && platform::jackServerAnswers();
        if (const auto reason = driverreasons::reasonForOpening(driver, result, jackAnswers);
            reason != driverreasons::Reason::None)
            err_ << "tarvessa: " << driverreasons::playerText(reason) << '\n';
        return kFailed;
    }

    // Saved values are applied as the application's start applies them, results unexamined;
    // values asked for on the command line must take effect.
    // A driver on a clock of its own (a JACK server) plays at its own period and rate whatever
    // is asked: a request on the command line that it cannot meet is said, not fatal.
    const int latency = options_.latency.value_or(saved.latency > 0 ? saved.latency : 0);
    // Zero or less, asked for or saved, leaves the driver's own latency alone.
    if (latency > 0) {
        const int result = engine_.setLatency(latency);
        int minimum = 0, maximum = 0, granularity = 0;
        engine_.getLatencyRange(minimum, maximum, granularity);
        // A refusal ends the run only if the value came from the options and the driver has a real
        // range. With a range of 64 to 2048, a refused 32 is fatal; a driver reporting 512 for
        // both ends has no choice to offer, so the run goes on and the next test reports the 512.
        if (result != 0 && options_.latency && minimum != maximum) {
            err_ << "tarvessa: the driver refused a latency of " << latency << " frames (error " << result
                 << "); it takes " << minimum << " to " << maximum << " frames\n";
            return kFailed;
        }
        if (options_.latency && engine_.getLatency() != latency) {
            err_ << "tarvessa: the driver plays with its own latency of " << engine_.getLatency() << " frames, not the "
                 << latency << " asked for\n";
        }
    }
    const float rate = options_.rate.value_or(static_cast<float>(saved.sampleRate));
    if (rate > 0.0f) {
        const bool taken = engine_.setSampleRate(rate) == 0;
        // Instruments must run at the rate the driver really has: if 96000 is refused by a driver
        // at 48000, they are given 48000.
        engine_.setInstrumentSampleRate(taken ? rate : engine_.getSampleRate());
        if (options_.rate && engine_.getSampleRate() != rate) {
            err_ << "tarvessa: the driver plays at its own rate of " << engine_.getSampleRate() << " Hz, not the "
                 << rate << " Hz asked for\n";
        }
    }

    // Rate and latency are read back from the engine, so these lines show what is in force and not
    // what was asked for.
    out_ << "protocol\t" << protocol << '\n'
         << "driver\t" << driver << '\n'
         << "rate\t" << engine_.getSampleRate() << '\n'
         << "latency\t" << engine_.getLatency() << '\n';
    return kSucceeded;
}

// Stops at the first name that is unknown or fails to load. Instruments opened before it stay
// open, and the caller goes on to shut the engine down. A name given twice is passed to the engine
// twice.
int HeadlessPlayer::openInstruments() {
    for (const std::string& requested : options_.instruments) {
        const auto name = catalogueName(requested);
        if (!name) {
            err_ << "tarvessa: unknown instrument \"" << printable(requested)
                 << "\"; installed: " << quotedList(instrumentNames()) << '\n';
            return kFailed;
        }
        const int slot = engine_.openInstrument(*name);
        if (slot < 0) {
            err_ << "tarvessa: instrument \"" << *name << "\" failed to load: " << loadErrorText(slot) << " (error "
                 << slot << ")\n";
            return kFailed;
        }
        out_ << "instrument\t" << *name << "\tslot\t" << slot << '\n';
    }
    // The lines so far ended without a flush; this one lets a program reading through a pipe see
    // the whole setup before playing begins.
    out_.flush();
    return kSucceeded;
}

// Blocks until the deadline or a stop signal. The loop calls both callbacks on this same thread,
// so the watchers can share failedSlots_ and the recording fields without a lock.
void HeadlessPlayer::play(HeadlessLoop& loop, std::optional<std::chrono::steady_clock::time_point> deadline) {
    const bool signalled = loop.run(
        deadline,
        [this](std::uint32_t message) {
            if (message != WM_EDITOR_TICK) return;
            engine_.idleEditors();
            // Also where an instrument's process hands over its plug-in's reports, as a window's tick.
            watchInstruments();
        },
        [this] {
            watchDriver();
            watchRecording();
            // Repeated here so that a failed instrument is noticed even when no editor ticks
            // arrive.
            watchInstruments();
            if (!options_.verbose) return;
            out_ << "cpu\t" << std::fixed << std::setprecision(4) << engine_.getCpuLoad() << std::defaultfloat
                 << std::endl;
        });
    // One that failed in the last moments is said too.
    watchInstruments();
    // Reaching the deadline makes run return false, so this line appears only after SIGINT or
    // SIGTERM.
    if (signalled) out_ << "stopping\n";
}

// Reports a failure once per slot: the slot is added to failedSlots_ when first found failed and
// passed over from then on. The highest slot is included, and slots without an instance are
// skipped.
void HeadlessPlayer::watchInstruments() {
    for (int slot = 0; slot <= engine_.getHighestSlot(); ++slot) {
        Instance* instance = engine_.getInstance(slot);
        if (instance == nullptr || std::find(failedSlots_.begin(), failedSlots_.end(), slot) != failedSlots_.end())
            continue;
        const Instance::Failure failure = instance->failure();
        if (!failure.failed) continue;
        failedSlots_.push_back(slot);
        err_ << "tarvessa: instrument \"" << instance->name() << "\" in slot " << slot << " failed: " << failure.how
             << "; the other instruments play on" << std::endl;
    }
}

// Expects a recorder that has already started. startRecording has announced the file open now, so
// counting begins at the present number: from one file, the next line comes at two. The pointer is
// not owned, so the recorder must outlive the playing.
void HeadlessPlayer::follow(const Recording* recording) {
    recording_ = recording;
    filesSaid_ = recording != nullptr ? recording->fileCount() : 0;
    failureSaid_ = false;
}

void HeadlessPlayer::watchRecording() {
    if (recording_ == nullptr || !recording_->active()) return;
    // Only the current file is named: if the count goes from 1 to 3 between two calls, one line is
    // printed, for the third.
    if (const int files = recording_->fileCount(); files > filesSaid_) {
        filesSaid_ = files;
        const Recording::File file = recording_->current();
        out_ << "recording\t" << file.path << '\t' << file.format.rate << " Hz\t" << file.format.channels << " channels"
             << std::endl;
    }
    if (!failureSaid_ && recording_->failed()) {
        failureSaid_ = true;
        err_ << "tarvessa: the recording stopped: " << recording_->failure() << std::endl;
    }
}

// Losing the driver does not end the run. The loop keeps asking once a second, so a later Restored
// event can still be reported. The lost driver is named through its own index, the restored one
// through the engine's current driver.
void HeadlessPlayer::watchDriver() {
    switch (engine_.watchDevices()) {
    case DriverEvent::Lost: {
        const std::string driver = engine_.getDriverName(engine_.getLostDriver());
        err_ << "tarvessa: driver \"" << driver << "\" stopped (error " << engine_.getLostDriverError()
             << "): " << driverreasons::playerText(driverreasons::reasonForLoss(driver)) << std::endl;
        break;
    }
    case DriverEvent::Restored:
        err_ << "tarvessa: driver \"" << engine_.getDriverName(engine_.getDriver()) << "\" plays again at "
             << engine_.getSampleRate() << " Hz" << std::endl;
        break;
    case DriverEvent::None: break;
    }
}

int runHeadlessCommand(const HeadlessOptions& options, std::ostream& out, std::ostream& err) {
    // Set before anything below can reach JACK or start an instrument, so that their messages
    // follow the verbose option from the beginning.
    platform::routeJackMessages(options.verbose);
    isolation::IsolatedInstrument::setVerbose(options.verbose);
    // What the lower layers report is a line among the player's own.
    platform::LineErrorReporter lines(err);
    const platform::ScopedErrorReporter reporting(lines);
    // The engine's ticks are posted to this loop, so it has to live until engine.shutdown has
    // returned. Its signal handlers are in place from here on.
    HeadlessLoop loop;
    if (!loop.ok()) {
        err << "tarvessa: cannot create the main loop's pipe\n";
        return kFailed;
    }
    // The run's length counts from here: an instrument that hangs while it loads must not keep
    // the program from ending when it should.
    StopWatchdog watchdog;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.seconds) {
        // The conversion goes through a double, so a fraction counts: 2.5 seconds stay 2.5 and are
        // not cut to 2.
        deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(*options.seconds));
        watchdog.stopAt(*deadline);
    }
    // A file that cannot be played ends the run before any device is opened.
    std::optional<MidiFileContents> song;
    // A listing skips this check and the next, since it neither plays nor records.
    if (options.play && !options.list) {
        std::string fault;
        song = readMidiFile(*options.play, fault);
        if (!song) {
            err << "tarvessa: " << *options.play << ": " << fault << '\n';
            return kFailed;
        }
        // The tail judged here has the same default as the one added to the deadline below; the
        // two must stay alike, or the length checked is not the length played.
        if (const auto tooLong = songLengthFault(*song, options.tailSeconds.value_or(kDefaultTailSeconds),
                                                 options.maxLengthSeconds.value_or(kDefaultMaxLengthSeconds))) {
            err << "tarvessa: " << *options.play << ": " << *tooLong << '\n';
            return kFailed;
        }
    }
    // So does a take that may not be written: nothing of the user's is replaced unasked.
    if (options.record && !options.list) {
        std::string reason;
        // This is only a first look. The file is opened later by startRecording, after the audio
        // and the instruments, and can still be refused there.
        if (!checkOutputTarget(*options.record, options.force, reason))
            return refuseRecording(*options.record, reason, err);
    }
    // Needed by both branches: the listing prints the entries, and openInstruments looks names up
    // in them.
    InstrumentCatalogue::build();
    Application& engine = Application::instance();
    engine.start(&loop);

    int status = kSucceeded;
    if (options.list) {
        HeadlessPlayer::list(engine, out, err);
    } else {
        HeadlessPlayer player(engine, options, out, err);
        status = player.openAudio(readSavedSettings());
        if (status == kSucceeded) status = player.openInstruments();
        // Held by a unique_ptr so that finishRecording can let go of it when the audio thread is
        // stuck. It exists even when no recording was asked for; the steps below go by active().
        auto recording = std::make_unique<Recording>();
        if (status == kSucceeded && options.record)
            status = startRecording(engine, *recording, *options.record, options.force, out, err);
        if (recording->active()) player.follow(recording.get());
        MidiFilePlayer filePlayer;
        if (status == kSucceeded && song) {
            // The file is one more port, after the devices: instances that listen to every port hear it.
            const int port = engine.getMidiInCount();
            // With two devices, numbered 0 and 1, the song arrives on port 2.
            filePlayer.start(*song, [&engine, port](std::uint32_t message) { engine.dispatchMidi(port, message); });
            const auto end = filePlayer.lastMessageTime() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(options.tailSeconds.value_or(kDefaultTailSeconds)));
            // The earlier end wins. A song whose last message falls at 60 seconds, with a tail of
            // 2, ends at 62; a limit of 30 seconds still ends it at 30, and one of 90 gives way to
            // the song.
            if (!deadline || end < *deadline) deadline = end;
            out << "playing\t" << *options.play << std::endl;
        }
        if (status == kSucceeded) {
            player.play(loop, deadline);
            // The other instruments kept playing, but a failed one still makes the exit status
            // report failure.
            if (player.instrumentFailed()) status = kFailed;
        }
        // Stopped before the recording ends and the engine shuts down, because its callback sends
        // messages into the engine. This is also reached when no song was started.
        filePlayer.stop();
        // An active recording is finished even if the status is already a failure, and while the
        // engine is still up, since finishing has to take the tap off it.
        if (recording->active() && !finishRecording(engine, recording, out, err)) status = kFailed;
    }
    // Reached after a listing and after failures since the start; the returns further up come
    // before the engine has started and need no shutdown.
    engine.shutdown();
    // Asked only after the shutdown, and able to turn an otherwise successful run into a failed
    // one.
    if (reportAbandonedInstruments(engine, err)) status = kFailed;
    return status;
}
