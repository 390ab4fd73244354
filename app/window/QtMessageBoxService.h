#pragma once
// Messages as dialogs: what the engine and the instruments' loader report (a library that cannot
// be loaded, say) reaches the user as a message box over the program's windows.

#include "platform/MessageBox.h"

#include <QString>

class QtMessageBoxService final : public platform::MessageBoxService {
public:
    platform::MessageBoxAnswer show(const platform::MessageBoxRequest& request) override;
};

// Shows a message with the application's name as caption, through whichever service is installed
// (the dialogs above in the program, a scripted one in tests).
platform::MessageBoxAnswer showAppMessage(const QString& text, platform::MessageBoxButtons buttons,
                                          platform::MessageBoxIcon icon);
