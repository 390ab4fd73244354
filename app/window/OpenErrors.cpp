/*
 * Turns an errno, a rejected document or a failed open status into the text a window shows;
 * displaying it is left to the caller.
 */
#include "app/window/OpenErrors.h"

#include "app/window/ErrorBoxes.h"
#include "platform/StatusCodes.h"
#include "resources/StringTable.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace {

// A document saved before has its path named; one that never was (crash recovery) only the cause.
QString withPath(const std::string& path, const QString& reason) {
    if (path.empty()) return reason;
    // Both values go into one arg call, so a "%2" inside a file name stays as it is instead of
    // being replaced by the reason.
    return strings::load(strings::DocumentUnreadable).arg(QFile::decodeName(QByteArray::fromStdString(path)), reason);
}

}  // namespace

QString documentReadError(const std::string& path, int error) {
    switch (error) {
    case ENOENT: return fileNotFoundText(path);
    case EISDIR: return withPath(path, strings::load(strings::ReasonFolder));
    case EINVAL: return withPath(path, strings::load(strings::ReasonNotRegularFile));
    // strerror gives local 8-bit text with no closing full stop, so one is added.
    default: return withPath(path, QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.'));
    }
}

QString documentEmptyError(const std::string& path) { return withPath(path, strings::load(strings::ReasonEmpty)); }

QString documentMalformedError(const std::string& path) {
    return withPath(path, strings::load(strings::ReasonNotADocument));
}

QString instrumentOpenError(int status, const std::string& name) {
    if (status == status::kLibraryNotLoaded) return strings::load(strings::InstrumentNotFound);
    if (status == status::kNoEffect) return strings::load(strings::InstrumentUnusable);
    // Any status but the two above lands here, so a new code reads as a missing file until it has
    // its own case.
    return instrumentFileNotFoundText(name);
}
