#include "app/window/ConfigChangeBroadcast.h"

#include "app/window/HostMessages.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <vector>

namespace {

Display* x11Display() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

void collectDescendants(Display* display, Window window, std::vector<Window>& found) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that went away meanwhile has no children to report.
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return;
    std::vector<Window> direct(children, children + count);
    if (children != nullptr) XFree(children);
    for (const Window child : direct) {
        found.push_back(child);
        collectDescendants(display, child, found);
    }
}

// An editor's window may be destroyed by its own client while we walk the tree: that error is
// expected and must not end the program, as Xlib's default handler would.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The message goes to every window below the top level, the ones Qt made for us too; our widgets
// were told already, so the copy the server hands back to Qt is taken here, where Qt would warn
// about a client message it does not know.
class HostMessageFilter final : public QAbstractNativeEventFilter {
public:
    explicit HostMessageFilter(Atom type) : type_(type) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
        return static_cast<const xcb_client_message_event_t*>(message)->type == type_;
    }

private:
    Atom type_;
};

void takeOwnCopies(Display* qtDisplay) {
    static HostMessageFilter* filter = nullptr;
    static QCoreApplication* installedIn = nullptr;
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || application == installedIn) return;
    // Lives as long as the process: the copies may arrive while the application object goes.
    if (filter == nullptr) filter = new HostMessageFilter(XInternAtom(qtDisplay, kHostMessageAtomName, False));
    application->installNativeEventFilter(filter);
    installedIn = application;
}

int sendToX11Descendants(QWidget& topLevel) {
    Display* qtDisplay = x11Display();
    if (qtDisplay == nullptr || !topLevel.testAttribute(Qt::WA_WState_Created)) return 0;
    takeOwnCopies(qtDisplay);
    XFlush(qtDisplay);  // windows Qt made are on the server before we look for them
    // A connection of our own, so Qt's connection and its event queue are left as they are.
    Display* display = XOpenDisplay(DisplayString(qtDisplay));
    if (display == nullptr) return 0;
    const Window top = static_cast<Window>(topLevel.winId());

    const auto previousHandler = XSetErrorHandler(ignoreXError);
    std::vector<Window> windows;
    collectDescendants(display, top, windows);
    const Atom type = XInternAtom(display, kHostMessageAtomName, False);
    for (const Window window : windows) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(kConfigChangeMessage);
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    // Delivered to the server (and errors collected) before the handler is put back.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return static_cast<int>(windows.size());
}

}  // namespace

int broadcastConfigChangeBelow(QWidget& topLevel) {
    // Snapshot first: a receiver may delete widgets.
    std::vector<QPointer<QWidget>> widgets;
    for (QWidget* child : topLevel.findChildren<QWidget*>()) widgets.emplace_back(child);
    for (const QPointer<QWidget>& widget : widgets) {
        if (widget.isNull()) continue;
        HostMessageEvent event(kConfigChangeMessage);
        QCoreApplication::sendEvent(widget.data(), &event);
    }
    return sendToX11Descendants(topLevel);
}
