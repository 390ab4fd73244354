#include "app/window/EditorNudge.h"

#include "app/window/MainFrame.h"

#include <QEvent>
#include <QLayout>
#include <QTimer>

EditorNudge::EditorNudge(CMainFrame& window) : QObject(&window), window_(window) {}

void EditorNudge::schedule(CMainFrame& window) {
    auto* nudge = new EditorNudge(window);
    if (window.isVisible()) {
        nudge->nudgeSoon();
    } else {
        window.installEventFilter(nudge);
    }
}

bool EditorNudge::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show && !scheduled_) nudgeSoon();
    return false;
}

void EditorNudge::nudgeSoon() {
    scheduled_ = true;
    window_.removeEventFilter(this);
    QTimer::singleShot(kDelayMilliseconds, this, [this] {
        // Hidden meanwhile (a session's hidden windows): a resize now would reach no editor.
        if (!window_.isVisible()) {
            scheduled_ = false;
            window_.installEventFilter(this);
            return;
        }
        QWidget* client = window_.clientArea();
        client->setFixedSize(client->width() + 1, client->height());
        window_.layout()->activate();
        // Back to the size the editor asked for (it may have asked for another meanwhile).
        QTimer::singleShot(kDelayMilliseconds, this, [this] {
            window_.resizeToEditor(window_.editorWidth, window_.editorHeight);
            deleteLater();
        });
    });
}
