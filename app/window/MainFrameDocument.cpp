// The documents of an instrument window: reading one into the window and its new instrument, and
// the Save and Save As commands that write the window and its instrument's state.

#include "app/window/MainFrame.h"

#include "app/document/DocumentFile.h"
#include "app/document/DocumentFormat.h"
#include "app/recovery/RecoveryKeeper.h"
#include "app/window/OpenErrors.h"
#include "app/window/QtMessageBoxService.h"
#include "app/window/StandaloneApp.h"
#include "engine/Application.h"
#include "platform/StatusCodes.h"
#include "resources/StringTable.h"
#include "ui/DocumentSaveDialog.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <vector>

namespace {

void showError(const QString& text) {
    showAppMessage(text, platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
}

}  // namespace

// ---- reading ----

StandaloneDocument CMainFrame::documentSettings() const {
    StandaloneDocument document;
    document.instrumentName = instrumentName;
    document.midiInName = midiInName;
    document.midiChannel = midiChannel;
    document.octaveShift = octaveShift;
    document.keyRangeEnabled = keyRangeEnabled;
    document.lowKey = lowKey;
    document.highKey = highKey;
    document.outputName = outputName;
    document.inputName = inputName;
    return document;
}

bool CMainFrame::loadDocument(const std::string& path) {
    documentPath = path;
    std::string bytes;
    if (const int error = readWholeFile(path, bytes); error != 0) {
        showError(documentReadError(path, error));
        return false;
    }
    return readDocument(bytes);
}

bool CMainFrame::readDocument(std::string_view bytes) {
    // The whole document is checked before its instrument is created: a malformed one is
    // refused like a file that cannot be opened, and no instrument is loaded for it.
    const StandaloneDocument defaults = documentSettings();
    const auto checked = decodeDocument(bytes, defaults, 0);
    // Every document names its instrument: one that names none is no document of ours.
    if (bytes.empty() || !checked || checked->instrumentName.empty()) {
        showError(bytes.empty() ? documentEmptyError(documentPath) : documentMalformedError(documentPath));
        return false;
    }
    instrumentName = checked->instrumentName;
    setWindowTitle(QString::fromStdString(instrumentName));
    Application& e = engine();
    slot = e.openInstrument(instrumentName);
    if (slot < 0) {
        showError(instrumentOpenError(slot, instrumentName));
        slot = -1;
        return false;
    }

    // Read again, keeping the values of the parameters this instrument has; the rest are read
    // and dropped.
    const int parameterCount = e.getParameterCount(slot);
    StandaloneDocument document = decodeDocument(bytes, defaults, parameterCount).value_or(*checked);
    midiInName = document.midiInName;
    midiChannel = document.midiChannel;
    octaveShift = document.octaveShift;
    keyRangeEnabled = document.keyRangeEnabled;
    lowKey = document.lowKey;
    highKey = document.highKey;
    outputName = document.outputName;
    inputName = document.inputName;
    applyDocumentState(document, parameterCount);
    // A plug-in may report the values it was just given as changes of its own: the document's
    // state is no change. Its settings are, where they differ from a new window's (below).
    e.setModified(slot, false);
    applySettings();
    return true;
}

void CMainFrame::applyDocumentState(StandaloneDocument& document, int parameterCount) {
    Application& e = engine();
    if (document.hasChunk()) {
        // The plug-in reads the chunk during the call; the copy is the reader's own.
        e.setChunk(slot, document.chunk.data(), static_cast<std::intptr_t>(document.chunk.size()));
    } else if (document.hasParameters()) {
        const int applied = std::min(document.parameterCount, parameterCount);
        for (int i = 0; i < applied; ++i) e.setParameter(slot, i, document.parameterValue(i));
        e.setProgramName(slot, document.programName.c_str());
    }
}

// ---- writing ----

std::string CMainFrame::writeDocument() const {
    StandaloneDocument document = documentSettings();
    Application& e = engine();
    if (e.usesChunks(slot)) {
        document.stateKind = static_cast<int>(DocumentStateKind::Chunk);
        void* chunk = nullptr;
        const std::intptr_t size = e.getChunk(slot, &chunk);
        // The chunk stays the plug-in's: it is copied, not kept.
        if (size > 0 && chunk != nullptr)
            document.chunk.assign(static_cast<const char*>(chunk), static_cast<const char*>(chunk) + size);
    } else {
        document.stateKind = static_cast<int>(DocumentStateKind::Parameters);
        const int count = e.getParameterCount(slot);
        for (int i = 0; i < count; ++i) document.parameters.push_back(e.getParameter(slot, i));
        std::array<char, kProgramNameBlockSize> name{};
        e.getProgramName(slot, name.data());
        name.back() = '\0';
        document.programName = name.data();
    }
    return encodeDocument(document);
}

bool CMainFrame::saveDocument(const std::string& path) {
    if (const int error = replaceFile(path, writeDocument()); error != 0) {
        // Nothing was saved: the instrument keeps its unsaved changes, and the close question
        // will still be asked. The cause is named: a full disk wants another remedy than a
        // folder that has gone.
        showError(strings::load(strings::SaveFailed)
                      .arg(QFile::decodeName(QByteArray::fromStdString(path)) + QLatin1Char('\n') +
                           QString::fromLocal8Bit(fileErrorText(error))));
        return false;
    }
    engine().setModified(slot, false);
    // The work is on disk where the user wants it: its recovery copy goes.
    if (RecoveryKeeper* recovery = app().recovery()) recovery->forget(this);
    return true;
}

// ---- commands ----

void CMainFrame::onFileSave() {
    if (!documentPath.empty()) {
        saveDocument(documentPath);
        return;
    }
    const auto path = runDocumentSaveDialog();
    if (!path || path->empty()) return;
    // A window whose first save failed has still no document: the next Save asks again.
    if (!saveDocument(*path)) return;
    documentPath = *path;
    app().addRecentFile(documentPath);
}

void CMainFrame::onFileSaveAs() {
    const auto path = runDocumentSaveDialog();
    if (!path || path->empty()) return;
    if (!saveDocument(*path)) return;
    documentPath = *path;
    app().addRecentFile(documentPath);
}
