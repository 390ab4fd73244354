/*
 * Writes the files that tie a document type to this program on a freedesktop desktop, and edits
 * the user's default-application list. registerType drives the work: the static name functions
 * derive all identifiers from progId, the local builders produce file contents, and
 * writeIfDifferent compares and replaces each file. A successful replacement sets a flag that is
 * never cleared, so one object can register several types before its caller decides whether to run
 * the slow cache refresh. That refresh is static and does not look at the flag itself.
 */
#include "app/window/FileTypeRegistration.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

namespace {

// Serves both as the Icon key of the desktop entry and as the file name under apps/; the two must
// agree for the desktop to find the icon.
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
    // All values go into one arg() call, which substitutes in a single pass: a description
    // containing "%3" stays as it is. Chained calls would expand it.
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

// Blocks the caller: up to 5 s for the start, 20 s for the run and 1 s more for the process to end
// after a kill. Failure is not reported, and a missing tool or folder simply means nothing to do.
void runIfInstalled(const QString& program, const QString& folder) {
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty() || !QFileInfo::exists(folder)) return;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(found, {folder});
    // The desktop's caches are a convenience: a tool that hangs is left behind, not waited for.
    if (process.waitForStarted(5000) && !process.waitForFinished(20000)) process.kill();
    process.waitForFinished(1000);
}

}  // namespace

FileTypeRegistration::FileTypeRegistration(QString programPath, QString dataHome, QString configHome)
    : programPath_(std::move(programPath)), dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

QString FileTypeRegistration::mimeType(const FileType& type) {
    // "Tarvessa.document" gives application/x-tarvessa-document here, tarvessa-document.desktop as
    // desktop id and application-x-tarvessa-document as icon name. Changing the scheme would leave
    // files under the earlier names behind, as nothing here deletes them.
    return QStringLiteral("application/x-") + type.progId.toLower().replace('.', '-');
}

QString FileTypeRegistration::desktopId(const FileType& type) {
    return type.progId.toLower().replace('.', '-') + QStringLiteral(".desktop");
}

QString FileTypeRegistration::iconName(const FileType& type) { return mimeType(type).replace('/', '-'); }

QString FileTypeRegistration::execLine(const QString& programPath) {
    // Inside double quotes a desktop entry escapes ", `, $ and \ with a backslash; the key's
    // value then escapes each backslash once more.
    QString quoted;
    // Each prefix goes in before the character itself: $ ends up behind two backslashes, a
    // backslash becomes four, and % becomes %%. So /opt/a$b yields "/opt/a\\$b" %f, with the
    // quotes part of the value.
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
    // The empty result matters to registerType: writeIfDifferent refuses empty content, so a bad
    // index counts as a failed write.
    if (iconIndex < 0 || iconIndex >= static_cast<int>(kIcons.size())) return {};
    QFile file(QString::fromLatin1(kIcons[static_cast<std::size_t>(iconIndex)]));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString FileTypeRegistration::userDataHome() {
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative value fails the absolute-path test and falls back to the default.
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.local/share");
}

QString FileTypeRegistration::userConfigHome() {
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.config");
}

bool FileTypeRegistration::registerType(const FileType& type) {
    const QString icons = dataHome_ + QStringLiteral("/icons/hicolor/64x64");
    // The && chain fixes the order and stops at the first failure. The desktop entry is written
    // before the default that names it, so the list does not point to an entry that could not be
    // written. The type's own icon comes last: without it, the association still stands.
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
    if (content.isEmpty()) return false;
    const std::string file = QFile::encodeName(path).toStdString();
    std::string existing;
    // A failed read is not an error here; it only means the file has to be written.
    if (readWholeFile(file, existing) == 0 && existing == content.toStdString()) return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // Every write, the flush and the close are checked: a full disk leaves the old file whole
    // (or no file), never a short or empty one.
    if (replaceFile(file, std::string_view(content.constData(), static_cast<std::size_t>(content.size()))) != 0)
        return false;
    changed_ = true;
    return true;
}

bool FileTypeRegistration::bindDefaultApplication(const QString& mimeType, const QString& desktopId) {
    // mimeapps.list is shared with every other program: only our one line is touched, and the
    // rest of the file stays byte for byte what it was.
    const QString path = configHome_ + QStringLiteral("/mimeapps.list");
    std::string text;
    // A missing list (ENOENT) is normal for a new user: editing then starts from empty text and
    // creates the file.
    const int read = readWholeFile(QFile::encodeName(path).toStdString(), text);
    // A list that exists but cannot be read whole is never rewritten from what little was read.
    if (read != 0 && read != ENOENT) return false;
    const std::string edited = withDefaultApplication(text, mimeType.toStdString(), desktopId.toStdString());
    if (edited == text) return true;
    return writeIfDifferent(path, QByteArray::fromStdString(edited));
}

std::string FileTypeRegistration::withDefaultApplication(const std::string& text, const std::string& mimeType,
                                                         const std::string& desktopId) {
    const std::string key = mimeType + '=';
    const std::string wanted = key + desktopId + ';';
    // The lines as [begin, end) ranges, the line break excluded.
    struct Line {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Line> lines;
    for (std::size_t begin = 0; begin < text.size();) {
        // Without a final line break find returns npos, and min turns that into the end of the
        // text. "a\nbc" gives [0,1) and [2,4); a closing line break adds no empty line.
        const std::size_t brk = std::min(text.find('\n', begin), text.size());
        lines.push_back({begin, brk});
        begin = brk + 1;
    }
    auto trimmed = [&text](const Line& line) {
        std::size_t begin = line.begin;
        std::size_t end = line.end;
        while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
        while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
        return std::string_view(text).substr(begin, end - begin);
    };
    // lines.size() means "not found" for the section, and "up to the end of the text" for its end.
    std::size_t section = lines.size();
    std::size_t sectionEnd = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (!line.starts_with('[')) continue;
        // The first header after the section closes it, so a second section of the same name is
        // not searched.
        if (section < lines.size()) {
            sectionEnd = i;
            break;
        }
        if (line == kDefaultsSection) section = i;
    }
    std::string edited = text;
    if (section == lines.size()) {
        if (!edited.empty() && edited.back() != '\n') edited += '\n';
        return edited + kDefaultsSection + '\n' + wanted + '\n';
    }
    // Starts at the header, so that an empty section gets its line directly below it. Blank lines
    // do not move it, which keeps the gap before the next section below the new entry.
    std::size_t lastContent = section;
    for (std::size_t i = section + 1; i < sectionEnd; ++i) {
        const std::string_view line = trimmed(lines[i]);
        if (!line.empty()) lastContent = i;
        // The key includes '=', so a longer type name that merely begins with this one does not
        // match.
        if (!line.starts_with(key)) continue;
        // Bound to this program already (first in its list): nothing to change.
        const std::string_view value = line.substr(key.size());
        if (value.substr(0, value.find(';')) == desktopId) return text;
        // The offsets were taken from `text` but still fit, as `edited` is an unchanged copy up to
        // here. The whole line is replaced: "t=b.desktop;c.desktop;" becomes "t=a.desktop;" when
        // a.desktop is wanted.
        return edited.replace(lines[i].begin, lines[i].end - lines[i].begin, wanted);
    }
    // A new line after the section's last one.
    const std::size_t at = lines[lastContent].end;
    // Here the last content line ends the text without a line break, so one is added first;
    // otherwise `at` is the line break itself and the entry goes right behind it.
    if (at == edited.size()) return edited + '\n' + wanted + '\n';
    return edited.insert(at + 1, wanted + '\n');
}
