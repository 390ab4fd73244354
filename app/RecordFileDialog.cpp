/*
 * Asks for the file to record into, through a Qt save dialog or through a replacement function
 * held in a variable of this file. ScopedRecordFileDialog installs that function and puts the
 * earlier one back.
 */
#include "app/RecordFileDialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>

#include <utility>

namespace {

ScopedRecordFileDialog::Answer replacement;

}  // namespace

std::optional<std::string> runRecordFileDialog() {
    if (replacement) return replacement();
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setNameFilters({QCoreApplication::translate("CMainFrame", "WAV Files (*.wav)"),
                           QCoreApplication::translate("CStandaloneApp", "All Files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

// Keeping the previous answer lets these objects nest, provided they are destroyed in reverse
// order of creation.
ScopedRecordFileDialog::ScopedRecordFileDialog(Answer answer)
    : previous_(std::exchange(replacement, std::move(answer))) {}

ScopedRecordFileDialog::~ScopedRecordFileDialog() { replacement = std::move(previous_); }
