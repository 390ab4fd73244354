/*
 * Asks for the path to save a document under, through a modal Qt dialog or, while a replacement
 * answer is installed, through that function. The replacement is one slot for the whole program,
 * so nested scopes must end in the reverse order of their creation.
 */
#include "ui/DocumentSaveDialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>

#include <utility>

namespace {

ScopedDocumentSaveDialog::Answer replacement;

}  // namespace

std::optional<std::string> runDocumentSaveDialog() {
    if (replacement) return replacement();
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("tavdoc"));
    // The same filters, in the same words, as the Open dialog's.
    dialog.setNameFilters({QCoreApplication::translate("CStandaloneApp", "Tarvessa Standalone Files (*.tavdoc)"),
                           QCoreApplication::translate("CStandaloneApp", "All Files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Bytes in the file system's own name encoding, not necessarily UTF-8.
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

ScopedDocumentSaveDialog::ScopedDocumentSaveDialog(Answer answer)
    : previous_(std::exchange(replacement, std::move(answer))) {}

ScopedDocumentSaveDialog::~ScopedDocumentSaveDialog() { replacement = std::move(previous_); }
