#pragma once
// The toolkit platform the window program runs on. Plug-in editors are X11 windows: under a
// Wayland session they need XWayland, so the windows go there too unless the user chose a
// platform of their own (QT_QPA_PLATFORM, or Qt's -platform argument).

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

// The platform to ask for ("xcb"), or nullopt to leave Qt's own choice. `waylandDisplay` and
// `qtPlatform` are the values of WAYLAND_DISPLAY and QT_QPA_PLATFORM (null when unset);
// `arguments` the command line without the program's name.
std::optional<std::string> chooseQtPlatform(const char* waylandDisplay, const char* qtPlatform,
                                            const std::vector<std::string>& arguments);

// Sets QT_QPA_PLATFORM when chooseQtPlatform says so (before the QApplication is made) and, when
// `verbose`, says so on `log`.
void applyQtPlatformChoice(const std::vector<std::string>& arguments, bool verbose, std::ostream& log);
