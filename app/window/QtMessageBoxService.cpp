/*
 * Shows the program's message requests as Qt message boxes and turns the button pressed into the
 * program's own answer. show() translates icon and buttons through the toQt() overloads, waits for
 * the user and maps the result back. showAppMessage() works from the other end: it fills in a
 * request and passes it to platform::showMessageBox, so it reaches show() only while such a
 * service is installed.
 */
#include "app/window/QtMessageBoxService.h"

#include "resources/StringTable.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon toQt(platform::MessageBoxIcon icon) {
    switch (icon) {
    case platform::MessageBoxIcon::Information: return QMessageBox::Information;
    case platform::MessageBoxIcon::Warning: return QMessageBox::Warning;
    case platform::MessageBoxIcon::Error: return QMessageBox::Critical;
    case platform::MessageBoxIcon::Question: return QMessageBox::Question;
    case platform::MessageBoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons toQt(platform::MessageBoxButtons buttons) {
    switch (buttons) {
    case platform::MessageBoxButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case platform::MessageBoxButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case platform::MessageBoxButtons::Ok: break;
    }
    // A value outside the enumeration ends here too, so the box has at least one button to close
    // it.
    return QMessageBox::Ok;
}

}  // namespace

platform::MessageBoxAnswer QtMessageBoxService::show(const platform::MessageBoxRequest& request) {
    QMessageBox box(toQt(request.icon), QString::fromStdString(request.caption), QString::fromStdString(request.text),
                    toQt(request.buttons), QApplication::activeWindow());
    // exec() runs an event loop of its own, so timers and signals are still handled while the
    // caller waits. A reject() from outside, as CStandaloneApp::requestQuit() does, returns a
    // value that is no button and takes the default branch.
    switch (box.exec()) {
    case QMessageBox::Yes: return platform::MessageBoxAnswer::Yes;
    case QMessageBox::No: return platform::MessageBoxAnswer::No;
    case QMessageBox::Cancel: return platform::MessageBoxAnswer::Cancel;
    default: break;
    }
    // Closing a question box without answering is its safe answer.
    if (request.buttons == platform::MessageBoxButtons::YesNo) return platform::MessageBoxAnswer::No;
    // Cancel rather than No, because here No is a decision of its own that the user has not made.
    if (request.buttons == platform::MessageBoxButtons::YesNoCancel) return platform::MessageBoxAnswer::Cancel;
    return platform::MessageBoxAnswer::Ok;
}

platform::MessageBoxAnswer showAppMessage(const QString& text, platform::MessageBoxButtons buttons,
                                          platform::MessageBoxIcon icon) {
    platform::MessageBoxRequest request;
    request.text = text.toStdString();
    request.caption = strings::load(strings::AppName).toStdString();
    request.buttons = buttons;
    request.icon = icon;
    return platform::showMessageBox(request);
}
