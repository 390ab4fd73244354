#pragma once
// The windows' recorder (File > Record... / Stop Recording): one recording of the engine's mix
// for the whole program, whichever window started it. Every window shows that it records and
// for how long, from changed() and seconds().

#include "app/record/Recording.h"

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
    // `error`, when no driver plays or the file cannot be created. `path` comes from the Record
    // dialog, which has asked before it gave the name of an existing file: such a file is
    // replaced, if it is a regular file (Recording.h).
    bool start(const std::string& path, std::string& error);
    // Ends the recording; nothing when none runs.
    std::optional<Recording::Summary> stop();
    bool recording() const { return recording_ && recording_->active(); }
    double seconds() const { return recording_ ? recording_->seconds() : 0.0; }
    // The name asked for.
    std::string path() const { return recording_ ? recording_->path() : std::string(); }
    // The file written now: path(), or the file the take went on in when the driver's rate or
    // channel count changed; and how many files the take has so far.
    std::string currentPath() const { return recording_ ? recording_->current().path : std::string(); }
    int fileCount() const { return recording_ ? recording_->fileCount() : 0; }

signals:
    void changed();

private:
    Application& engine_;
    std::unique_ptr<Recording> recording_;
};

// "Recording 1:05" (minutes and seconds); with the file's name once the take went on in a file
// of its own: "Recording 1:05 into take-2.wav".
QString recordingLabel(double seconds, const QString& continuedIn = {});
