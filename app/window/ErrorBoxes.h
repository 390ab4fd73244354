#pragma once
// The windows' way of saying what the lower layers report (platform/ErrorReporter.h): each
// report becomes its message box, with the text, caption, buttons and icon the program has
// always shown for it, through the message-box service (a dialog, or a test's script). A report
// from any other thread than the user-interface thread is shown there, queued.

#include "platform/ErrorReporter.h"
#include "platform/MessageBox.h"

#include <QString>

#include <string>

class ErrorBoxes final : public platform::ErrorReporter {
public:
    void report(const platform::ErrorReport& report) override;

    // The box a report becomes.
    static platform::MessageBoxRequest boxFor(const platform::ErrorReport& report);
};

// "File not found." and, on a line of its own, the file: a document's path, or the library of an
// instrument that loaded but gave no instrument. Without a path, the first line alone.
QString fileNotFoundText(const std::string& path);
// The same for the catalogued library of instrument `name`.
QString instrumentFileNotFoundText(const std::string& name);
