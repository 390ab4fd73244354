// The Preferences and About commands: modal dialogs. The preferences dialog has this window tell
// the windows inside it (its editor's too) when the audio protocol or driver changed.

#include "app/MainFrame.h"
#include "app/StandaloneApp.h"
#include "ui/CAboutDlg.h"
#include "ui/CPrefsDialog.h"

void CMainFrame::onPreferences() {
    CPrefsDialog dialog(engine(), this, [this] { broadcastConfigChange(); });
    dialog.exec();
}

void CStandaloneApp::onAppAbout() {
    CAboutDlg about(nullptr);
    about.exec();
}
