/*
 * Works out a default path for a recording and asks the user for the final one. The suggestion is
 * built from a folder, a stem and a time, and runRecordFileDialog takes such a path to preset its
 * folder and file name. A file-wide replacement function, installed and restored by
 * ScopedRecordFileDialog, can answer instead of the dialog.
 */
#include "ui/RecordFileDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace {

// Empty means that the real dialog is shown.
ScopedRecordFileDialog::Answer replacement;

}  // namespace

QString suggestedRecordingPath(const std::string& documentPath, const std::string& instrumentName,
                               const QDateTime& when) {
    QString folder;
    if (!documentPath.empty()) folder = QFileInfo(QFile::decodeName(documentPath.c_str())).absolutePath();
    // A document whose folder no longer exists falls through to the music folder, and that one is
    // checked the same way before the home folder is used.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    }
    // An instrument name is a file name already (a catalogue key); a window without one records
    // under a plain word.
    const QString stem = instrumentName.empty() ? QStringLiteral("Recording") : QString::fromStdString(instrumentName);
    // Hyphens stand in the time because some file systems refuse colons: "Organ" at 14:05:09 ends
    // in "14-05-09.wav".
    const QString name =
        stem + QLatin1Char(' ') + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".wav");
    return QDir(folder).filePath(name);
}

std::optional<std::string> runRecordFileDialog(const QString& suggestion) {
    if (replacement) return replacement(suggestion);
    QFileDialog dialog(nullptr, QCoreApplication::translate("RecordMenu", "Record"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setNameFilters({QCoreApplication::translate("CMainFrame", "WAV Files (*.wav)"),
                           QCoreApplication::translate("CStandaloneApp", "All Files (*)")});
    if (!suggestion.isEmpty()) {
        const QFileInfo suggested(suggestion);
        dialog.setDirectory(suggested.absolutePath());
        dialog.selectFile(suggested.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Encoded to the local 8-bit file name form, the counterpart of the decodeName applied to the
    // document path above.
    return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

// The earlier answer is kept so that nested scopes work; they have to end in reverse order of
// creation.
ScopedRecordFileDialog::ScopedRecordFileDialog(Answer answer)
    : previous_(std::exchange(replacement, std::move(answer))) {}

ScopedRecordFileDialog::ScopedRecordFileDialog(PlainAnswer answer)
    : ScopedRecordFileDialog(Answer([answer = std::move(answer)](const QString&) { return answer(); })) {}

ScopedRecordFileDialog::~ScopedRecordFileDialog() { replacement = std::move(previous_); }
