// The Preferences and About commands: modal dialogs. The preferences dialog has this window tell
// the windows inside it (its editor's too) when the audio protocol or driver changed, has every
// window show the outputs of the new driver, and its OK saves the audio settings at once (a crash
// later must not lose them).

#include "app/window/MainFrame.h"
#include "app/window/StandaloneApp.h"
#include "ui/CAboutDlg.h"
#include "ui/CPrefsDialog.h"

void CMainFrame::onPreferences() {
    CPrefsDialog dialog(engine(), this, [this] {
        broadcastConfigChange();
        app().onAudioChosen();
    });
    if (dialog.exec() == QDialog::Accepted) app().saveAudioSettings();
}

void CStandaloneApp::onAppAbout() {
    CAboutDlg about(nullptr);
    about.exec();
}
