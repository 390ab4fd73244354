#include "app/window/RecordControl.h"

#include "engine/Application.h"

#include <cmath>

RecordControl::RecordControl(Application& engine) : engine_(engine) {}

RecordControl::~RecordControl() { stop(); }

bool RecordControl::start(const std::string& path, std::string& error) {
    if (recording()) {
        error = "a recording is running";
        return false;
    }
    auto recording = std::make_unique<Recording>();
    // The channels the windows play into as the take starts: the JACK driver's spare pairs that
    // no window plays into stay out of the file.
    if (engine_.getDriver() < 0 || !recording->start(path, engine_.getOutputCount(), engine_.getSampleRate(), error,
                                                     WavWriter::Existing::Replace, engine_.getOutputChannelsInUse())) {
        if (error.empty()) error = "no audio driver plays";
        return false;
    }
    recording_ = std::move(recording);
    engine_.setRenderTap(recording_->tap());
    emit changed();
    return true;
}

std::optional<Recording::Summary> RecordControl::stop() {
    if (!recording()) return std::nullopt;
    if (!engine_.setRenderTap(nullptr)) {
        // The audio thread is stuck in a plug-in and may still be inside the recorder: it is kept
        // for ever, and its file is left as it is (a readable WAV up to its last checkpoint).
        static_cast<void>(recording_.release());
        emit changed();
        Recording::Summary stuck;
        stuck.error = "the audio thread is stuck in an instrument";
        return stuck;
    }
    Recording::Summary summary = recording_->finish();
    recording_.reset();
    emit changed();
    return summary;
}

QString recordingLabel(double seconds, const QString& continuedIn) {
    const auto whole = static_cast<long>(std::floor(seconds));
    const QString minutes = QString::number(whole / 60);
    const QString rest = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (continuedIn.isEmpty()) return QObject::tr("Recording %1:%2").arg(minutes, rest);
    return QObject::tr("Recording %1:%2 into %3").arg(minutes, rest, continuedIn);
}
