#pragma once
// The file-save dialog of File > Record...: WAV files, ".wav" added to a name without extension.

#include <functional>
#include <optional>
#include <string>

// The full path chosen, or nullopt when the dialog was cancelled.
std::optional<std::string> runRecordFileDialog();

// For tests: answers in place of the dialog while it lives.
class ScopedRecordFileDialog {
public:
    using Answer = std::function<std::optional<std::string>()>;
    explicit ScopedRecordFileDialog(Answer answer);
    ~ScopedRecordFileDialog();
    ScopedRecordFileDialog(const ScopedRecordFileDialog&) = delete;
    ScopedRecordFileDialog& operator=(const ScopedRecordFileDialog&) = delete;

private:
    Answer previous_;
};
