/*
 * Decides whether Qt should use X11 under a Wayland session and passes the decision on through the
 * environment. The choice itself reads only its parameters; applyQtPlatformChoice supplies the
 * real environment and sets the variable.
 */
#include "app/QtPlatformChoice.h"

#include <cstdlib>
#include <ostream>

std::optional<std::string> chooseQtPlatform(const char* waylandDisplay, const char* qtPlatform,
                                            const std::vector<std::string>& arguments) {
    if (waylandDisplay == nullptr || *waylandDisplay == '\0') return std::nullopt;
    if (qtPlatform != nullptr && *qtPlatform != '\0') return std::nullopt;
    // Qt takes its options with one dash or two, and -platform's value as the next argument or
    // after "=".
    for (const std::string& argument : arguments) {
        // What follows "--" is not an option, so a "-platform" there does not count.
        if (argument == "--") break;
        for (const char* option : {"-platform", "--platform"}) {
            const std::string name = option;
            // The rfind from position 0 is a prefix test: "-platform=xcb" matches,
            // "-platformtheme" does not.
            if (argument == name || argument.rfind(name + "=", 0) == 0) return std::nullopt;
        }
    }
    return std::string("xcb");
}

void applyQtPlatformChoice(const std::vector<std::string>& arguments, bool verbose, std::ostream& log) {
    const auto platform = chooseQtPlatform(std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"), arguments);
    if (!platform) return;
    ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
    if (verbose)
        log << "tarvessa: a Wayland session: the windows run on XWayland (" << *platform
            << "), where the instruments' editors can open\n";
}
