#pragma once
// The file-save dialog of Save and Save As: standalone documents by default (".tavdoc" added to a
// name without extension), all files on request, a question before an existing file is replaced.

#include <functional>
#include <optional>
#include <string>

// The full path chosen, or nullopt when the dialog was cancelled.
std::optional<std::string> runDocumentSaveDialog();

// For tests: answers in place of the dialog while it lives.
class ScopedDocumentSaveDialog {
public:
    using Answer = std::function<std::optional<std::string>()>;
    explicit ScopedDocumentSaveDialog(Answer answer);
    ~ScopedDocumentSaveDialog();
    ScopedDocumentSaveDialog(const ScopedDocumentSaveDialog&) = delete;
    ScopedDocumentSaveDialog& operator=(const ScopedDocumentSaveDialog&) = delete;

private:
    Answer previous_;
};
