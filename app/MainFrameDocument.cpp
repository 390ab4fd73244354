// Documents of an instrument window: reading one into the window, Save and Save As. Until the
// document format is built here, no file can be read and saving writes nothing.

#include "MainFrame.h"

#include "QtMessageBoxService.h"
#include "StringTable.h"

bool CMainFrame::loadDocument(const std::string& path) {
    static_cast<void>(path);
    showAppMessage(strings::load(strings::FileNotFound), platform::MessageBoxButtons::Ok,
                   platform::MessageBoxIcon::Error);
    return false;
}

void CMainFrame::onFileSave() {}

void CMainFrame::onFileSaveAs() {}
