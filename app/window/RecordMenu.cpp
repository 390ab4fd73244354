/*
 * Gives one window its commands for the shared recording and a running display of it. The commands
 * only call start() or stop() on the control; its changed() signal then leads to follow(), which
 * sets actions, label and timer from the control's state. A window that did not start the
 * recording therefore shows the same as the one that did.
 */
#include "app/window/RecordMenu.h"

#include "app/window/QtMessageBoxService.h"
#include "app/window/RecordControl.h"
#include "ui/RecordFileDialog.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

#include <utility>

namespace {

// Often enough for a seconds display never to lag by a visible amount.
constexpr int kClockMilliseconds = 250;

}  // namespace

// The window owns this object as its QObject parent, but `control` is kept by reference and must
// outlive it.
RecordMenu::RecordMenu(QMainWindow& window, QMenu& menu, RecordControl& control, int recordId, int stopId,
                       std::function<QString()> suggestion)
    : QObject(&window), control_(control), suggestion_(std::move(suggestion)) {
    auto add = [&](int id, const QString& text, void (RecordMenu::*handler)()) {
        QAction* action = menu.addAction(text);
        action->setObjectName(QStringLiteral("command%1").arg(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    record_ = add(recordId, tr("&Record..."), &RecordMenu::onRecord);
    stop_ = add(stopId, tr("S&top Recording"), &RecordMenu::onStop);
    // In the status bar, where it has the room to be read whatever the menu bar holds.
    sign_ = new QLabel(window.statusBar());
    sign_->setObjectName(QStringLiteral("recordingSign"));
    sign_->setStyleSheet(QStringLiteral("QLabel { color: #c00000; font-weight: bold; padding: 0 6px; }"));
    window.statusBar()->addPermanentWidget(sign_);
    clock_ = new QTimer(this);
    clock_->setInterval(kClockMilliseconds);
    connect(clock_, &QTimer::timeout, this, &RecordMenu::showTime);
    connect(&control_, &RecordControl::changed, this, &RecordMenu::follow);
    // A window created during a recording has missed the changed() that announced it, so the state
    // is read once here.
    follow();
}

void RecordMenu::follow() {
    const bool recording = control_.recording();
    record_->setEnabled(!recording);
    stop_->setEnabled(recording);
    sign_->setVisible(recording);
    if (recording) {
        // The timer first fires after a full interval; without this call the label would appear
        // with empty or outdated text until then.
        showTime();
        clock_->start();
    } else {
        clock_->stop();
    }
}

void RecordMenu::showTime() {
    // The file is named once the take left the one asked for: the musician must know where the
    // rest of it goes. The whole path is in the tooltip.
    const QString path = QString::fromStdString(control_.currentPath());
    sign_->setText(
        recordingLabel(control_.seconds(), control_.fileCount() > 1 ? QFileInfo(path).fileName() : QString()));
    sign_->setToolTip(path);
}

void RecordMenu::onRecord() {
    // An empty std::function throws when called, hence the test before asking for a suggestion.
    const auto path = runRecordFileDialog(suggestion_ ? suggestion_() : QString());
    if (!path) return;
    std::string error;
    // start() makes its own check for a running recording, so one begun elsewhere while the dialog
    // was open is refused here with a message.
    if (!control_.start(*path, error)) {
        showAppMessage(
            tr("Cannot record into %1: %2").arg(QString::fromStdString(*path), QString::fromStdString(error)),
            platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
    }
}

void RecordMenu::onStop() {
    // Read before stop(), which drops the recording; afterwards path() returns an empty string and
    // the messages below could not name the file.
    const std::string path = control_.path();
    const auto summary = control_.stop();
    if (!summary) return;
    if (!summary->ok) {
        // Both texts go into one arg() call, which replaces the markers in a single pass: a "%2"
        // inside the path stays as it is.
        showAppMessage(tr("The recording into %1 failed: %2")
                           .arg(QString::fromStdString(path), QString::fromStdString(summary->error)),
                       platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Error);
    } else if (summary->framesDropped > 0) {
        // A take can finish with ok set and still have gaps, so this is a warning and not an
        // error.
        showAppMessage(tr("The disk could not keep up with the recording into %1: %2 frames were dropped.")
                           .arg(QString::fromStdString(path))
                           .arg(summary->framesDropped),
                       platform::MessageBoxButtons::Ok, platform::MessageBoxIcon::Warning);
    }
}
