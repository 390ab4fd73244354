#pragma once
// The file-save dialog of File > Record...: WAV files, ".wav" added to a name without extension,
// a dated name suggested where the take most likely belongs.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <string>

// Where a take of `instrumentName` recorded at `when` is suggested to go: beside the window's
// document when it has one, else in the user's music folder (XDG_MUSIC_DIR), else in the home
// folder; named after the instrument and the date and time, so takes never suggest one name twice
// a second.
QString suggestedRecordingPath(const std::string& documentPath, const std::string& instrumentName,
                               const QDateTime& when);

// The full path chosen, or nullopt when the dialog was cancelled. `suggestion` is the path the
// dialog starts with.
std::optional<std::string> runRecordFileDialog(const QString& suggestion = {});

// For tests: answers in place of the dialog while it lives.
class ScopedRecordFileDialog {
public:
    // Given the suggested path, or not.
    using Answer = std::function<std::optional<std::string>(const QString&)>;
    using PlainAnswer = std::function<std::optional<std::string>()>;
    explicit ScopedRecordFileDialog(Answer answer);
    explicit ScopedRecordFileDialog(PlainAnswer answer);
    ~ScopedRecordFileDialog();
    ScopedRecordFileDialog(const ScopedRecordFileDialog&) = delete;
    ScopedRecordFileDialog& operator=(const ScopedRecordFileDialog&) = delete;

private:
    Answer previous_;
};
