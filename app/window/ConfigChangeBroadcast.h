#pragma once
// Tells every window below a top-level window that the audio configuration changed: message 1025
// with both parameters 0, at every depth, the plug-in editor's own X11 windows included.
//
// Qt widgets get it synchronously as a HostMessageEvent. X11 windows that another connection made
// (an editor's) get a ClientMessage of type "_TARVESSA_HOST_MESSAGE", 32-bit format, with
// data.l[0] = 1025 and data.l[1] = data.l[2] = 0 (the message and its two parameters); it goes to
// the client that created each window. Without an X11 display (the offscreen platform) only the
// Qt widgets are told.

class QWidget;

inline constexpr const char* kHostMessageAtomName = "_TARVESSA_HOST_MESSAGE";

// Returns the number of X11 windows the message was sent to.
int broadcastConfigChangeBelow(QWidget& topLevel);
