#pragma once
// The windows' recorder (File > Record... / Stop Recording): one recording of the engine's mix
// for the whole program, whichever window started it. Every window shows that it records and
// for how long, from changed() and seconds().

#include "Recording.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>

class Application;

class RecordControl final : public QObject {
    Q_OBJECT
public:
    explicit RecordControl(Application& engine);
    ~RecordControl() override;

    // Starts recording into `path` at the driver's rate, every output channel. False, with
    // `error`, when no driver plays or the file cannot be created.
    bool start(const std::string& path, std::string& error);
    // Ends the recording and gives the file its name; nothing when none runs.
    std::optional<Recording::Summary> stop();
    bool recording() const { return recording_ && recording_->active(); }
    double seconds() const { return recording_ ? recording_->seconds() : 0.0; }
    std::string path() const { return recording_ ? recording_->path() : std::string(); }

signals:
    void changed();

private:
    Application& engine_;
    std::unique_ptr<Recording> recording_;
};

// "Recording 1:05" (minutes and seconds).
QString recordingLabel(double seconds);
