#pragma once
// The windows' way of saying what the lower layers report (platform/ErrorReporter.h): each
// report becomes its message box, with the text, caption, buttons and icon the program has
// always shown for it, through the message-box service (a dialog, or a test's script). A report
// from any other thread than the user-interface thread is shown there, queued.

#include "platform/ErrorReporter.h"
#include "platform/MessageBox.h"

class ErrorBoxes final : public platform::ErrorReporter {
public:
    void report(const platform::ErrorReport& report) override;

    // The box a report becomes.
    static platform::MessageBoxRequest boxFor(const platform::ErrorReport& report);
};
