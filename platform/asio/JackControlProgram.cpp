/*
 * Opens the JACK server's control program by resolving its path first, so a missing one fails
 * before any launch.
 */
#include "platform/asio/JackControlProgram.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace platform {

bool startJackControlProgram() {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kJackControlProgram));
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {});
}

}  // namespace platform
