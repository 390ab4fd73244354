/*
 * Ties a document type to the program on a freedesktop desktop by writing small files under the
 * data and config folders given to the constructor. registerType builds the content of each file
 * and hands it to writeIfDifferent, which leaves equal files alone and sets changed_ after a real
 * write. The MIME type, the desktop entry's id and the type's icon name all derive from progId,
 * and the files refer to one another by these names. refreshDesktopDatabases is a separate step
 * that has the desktop's tools read the finished files, so it belongs after registerType.
 */
#include "app/FileTypeRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>

namespace {

constexpr const char* kProgramIconName = "tarvessa";
constexpr const char* kDefaultsSection = "[Default Applications]";

QString xmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Desktop entries keep one line per key: a description may hold no line break.
QString singleLine(const QString& text) {
    QString line = text;
    line.replace('\n', ' ').replace('\r', ' ');
    return line;
}

QByteArray mimePackage(const FileType& type) {
    // The glob is a star followed by the extension as given: no dot is added here, so the
    // extension has to bring its own.
    const QString text = QStringLiteral(
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                             "  <mime-type type=\"%1\">\n"
                             "    <comment>%2</comment>\n"
                             "    <icon name=\"%3\"/>\n"
                             "    <glob pattern=\"*%4\" case-sensitive=\"true\"/>\n"
                             "  </mime-type>\n"
                             "</mime-info>\n")
                             .arg(FileTypeRegistration::mimeType(type), xmlEscaped(type.description),
                                  FileTypeRegistration::iconName(type), xmlEscaped(type.extension));
    return text.toUtf8();
}

QByteArray desktopEntry(const FileType& type, const QString& programPath) {
    // One arg call with all four values fills the markers in a single pass. Chained calls would
    // take a "%1" inside a description or path for a marker of their own.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=%1\n"
                             "Exec=%2\n"
                             "Icon=%3\n"
                             "MimeType=%4;\n"
                             "NoDisplay=true\n"
                             "Terminal=false\n")
                             .arg(singleLine(type.description), FileTypeRegistration::execLine(programPath),
                                  QString::fromLatin1(kProgramIconName), FileTypeRegistration::mimeType(type));
    return text.toUtf8();
}

// Runs one desktop tool on a folder and blocks the caller meanwhile: up to 5 seconds for the start
// and 20 for the end. A missing tool or folder is passed over silently, and no result is reported.
void runIfInstalled(const QString& program, const QString& folder) {
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !QFileInfo::exists(folder)) return;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(found, {folder});
    // The desktop's caches are a convenience: a tool that hangs is left behind, not waited for.
    if (process.waitForStarted(5000) && !process.waitForFinished(20000)) process.kill();
    // After a kill this gives the process a moment to end before the QProcess is destroyed; for
    // one that has already finished it returns at once.
    process.waitForFinished(1000);
}

}  // namespace

FileTypeRegistration::FileTypeRegistration(QString programPath, QString dataHome, QString configHome)
    : programPath_(std::move(programPath)), dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

// A progId of "Foo.Bar" gives "application/x-foo-bar".
QString FileTypeRegistration::mimeType(const FileType& type) {
    return QStringLiteral("application/x-") + type.progId.toLower().replace('.', '-');
}

QString FileTypeRegistration::desktopId(const FileType& type) {
    return type.progId.toLower().replace('.', '-') + QStringLiteral(".desktop");
}

// Icon themes name a MIME type's icon with a dash for the slash: "application/x-foo-bar" becomes
// "application-x-foo-bar".
QString FileTypeRegistration::iconName(const FileType& type) { return mimeType(type).replace('/', '-'); }

QString FileTypeRegistration::execLine(const QString& programPath) {
    // Inside double quotes a desktop entry escapes ", `, $ and \ with a backslash; the key's
    // value then escapes each backslash once more.
    QString quoted;
    // The path /a$b comes out as "/a\\$b" and a single backslash as four, while 50% becomes 50%%.
    for (const QChar c : programPath) {
        if (c == '"' || c == '`' || c == '$') quoted += QStringLiteral("\\\\");
        if (c == '\\') quoted += QStringLiteral("\\\\\\");
        if (c == '%') quoted += '%';  // a literal percent sign among the field codes
        quoted += c;
    }
    return '"' + quoted + QStringLiteral("\" %f");
}

QByteArray FileTypeRegistration::iconBytes(int iconIndex) {
    static constexpr std::array kIcons{":/icons/tarvessa.png", ":/icons/tarvessa-document.png",
                                       ":/icons/tarvessa-bank.png"};
    // An index outside 0 to 2 gives empty bytes, which writeIfDifferent refuses, so registerType
    // then returns false.
    if (iconIndex < 0 || iconIndex >= static_cast<int>(kIcons.size())) return {};
    QFile file(QString::fromLatin1(kIcons[static_cast<std::size_t>(iconIndex)]));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString FileTypeRegistration::userDataHome() {
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset, empty or relative value is ignored in favour of the default below the home folder.
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.local/share");
}

QString FileTypeRegistration::userConfigHome() {
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.config");
}

bool FileTypeRegistration::registerType(const FileType& type) {
    const QString icons = dataHome_ + QStringLiteral("/icons/hicolor/64x64");
    // The chain stops at the first failure and leaves what was already written. The desktop entry
    // is written before the binding, so that mimeapps.list does not name an entry that is not
    // there yet.
    return writeIfDifferent(dataHome_ + "/mime/packages/" + type.progId + ".xml", mimePackage(type)) &&
           writeIfDifferent(icons + "/apps/" + kProgramIconName + ".png", iconBytes(0)) &&
           writeIfDifferent(dataHome_ + "/applications/" + desktopId(type), desktopEntry(type, programPath_)) &&
           bindDefaultApplication(mimeType(type), desktopId(type)) &&
           writeIfDifferent(icons + "/mimetypes/" + iconName(type) + ".png", iconBytes(type.iconIndex));
}

void FileTypeRegistration::refreshDesktopDatabases(const QString& dataHome) {
    runIfInstalled(QStringLiteral("update-mime-database"), dataHome + QStringLiteral("/mime"));
    runIfInstalled(QStringLiteral("update-desktop-database"), dataHome + QStringLiteral("/applications"));
}

bool FileTypeRegistration::writeIfDifferent(const QString& path, const QByteArray& content) {
    // Empty content means that its source could not be read; it must not replace a good file.
    if (content.isEmpty()) return false;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content) return true;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) return false;
    changed_ = true;
    return true;
}

bool FileTypeRegistration::bindDefaultApplication(const QString& mimeType, const QString& desktopId) {
    // mimeapps.list is shared with every other program: only our one line is touched.
    const QString path = configHome_ + QStringLiteral("/mimeapps.list");
    QFile file(path);
    QList<QByteArray> lines;
    if (file.exists()) {
        // A list that exists but cannot be read ends the attempt: going on with no lines would
        // replace the other programs' entries.
        if (!file.open(QIODevice::ReadOnly)) return false;
        lines = file.readAll().split('\n');
        file.close();
        // The final line break yields an empty last element, dropped here because the join at the
        // end adds the break again.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    }
    // The "=" belongs to the key: without it, application/x-foo would also match the line of
    // application/x-foo-bar.
    const QByteArray key = mimeType.toUtf8() + '=';
    const QByteArray wanted = key + desktopId.toUtf8() + ';';

    qsizetype section = -1;
    qsizetype sectionEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            if (section >= 0) {
                sectionEnd = i;
                break;
            }
            if (line == kDefaultsSection) section = i;
        }
    }
    if (section < 0) {
        lines.append(kDefaultsSection);
        section = lines.size() - 1;
        sectionEnd = lines.size();
    }
    bool found = false;
    for (qsizetype i = section + 1; i < sectionEnd; ++i) {
        if (!lines[i].trimmed().startsWith(key)) continue;
        // Bound to this program already (first in its list): nothing to write.
        const QByteArray value = lines[i].trimmed().mid(key.size());
        if (value.split(';').value(0) == desktopId.toUtf8()) return true;
        lines[i] = wanted;
        found = true;
        break;
    }
    if (!found) lines.insert(sectionEnd, wanted);
    return writeIfDifferent(path, lines.join('\n') + '\n');
}
