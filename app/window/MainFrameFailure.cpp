// An instrument window whose instrument runs in a process of its own: what the window says when
// that process died or hangs, and the "Reload" that brings the instrument back with the window's
// last known state.

#include "app/window/MainFrame.h"

#include "app/document/DocumentFile.h"
#include "app/document/DocumentFormat.h"
#include "app/recovery/RecoveryKeeper.h"
#include "app/window/StandaloneApp.h"
#include "engine/Application.h"

#include <QLabel>
#include <QPushButton>

void CMainFrame::showInstrumentFailure() {
    if (failureNotice_ == nullptr || slot < 0) return;
    const Instance::Failure failure = engine().instanceFailure(slot);
    QString text;
    if (failure.failed) {
        text = tr("No sound from this window: the instrument \"%1\" stopped (%2). Reload starts it again.")
                   .arg(QString::fromStdString(instrumentName), QString::fromStdString(failure.how));
    }
    if (failureNotice_->text() != text) failureNotice_->setText(text);
    failureNotice_->setToolTip(text);
    failureNotice_->setVisible(failure.failed);
    reloadButton_->setVisible(failure.failed);
}

bool CMainFrame::reloadInstrument() {
    if (slot < 0) return false;
    Application& e = engine();
    // Taken before the reload: the new process must not start from nothing when something was kept.
    std::string bytes;
    if (const RecoveryKeeper* recovery = app().recovery(); recovery != nullptr && recovery->keptState(this)) {
        bytes = *recovery->keptState(this);
    } else if (!documentPath.empty() && readWholeFile(documentPath, bytes) != 0) {
        bytes.clear();
    }
    const bool modified = e.isModified(slot);
    if (e.reloadInstrument(slot) != 0) {
        showInstrumentFailure();
        return false;
    }
    if (!bytes.empty()) {
        if (auto document = decodeDocument(bytes, documentSettings(), e.getParameterCount(slot));
            document && document->instrumentName == instrumentName)
            applyDocumentState(*document, e.getParameterCount(slot));
    }
    // The routing came back with the process; the window's settings are given again all the same,
    // in case they changed while it was down.
    applySettings();
    // Restoring is no change of the user's; what was unsaved before still is.
    e.setModified(slot, modified);
    showInstrumentFailure();
    return true;
}
