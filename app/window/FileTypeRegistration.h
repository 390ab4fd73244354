#pragma once
// The program's document types, made known to the desktop the freedesktop way, under the user's
// own data folder ($XDG_DATA_HOME, ~/.local/share by default) and default-application list
// ($XDG_CONFIG_HOME/mimeapps.list):
//   mime/packages/<id>.xml                    the type, its case-sensitive glob and its icon name
//   applications/<id>.desktop                 how the program opens a file of the type (%f)
//   icons/hicolor/64x64/mimetypes/<icon>.png  the type's icon (and apps/tarvessa.png, the program's)
//   mimeapps.list [Default Applications]      this program as the type's default
// Each file is replaced whole or not at all (see platform/WholeFile.h), so a full disk costs
// the user nothing. Every file is rewritten only when what is there differs, so a desktop that already knows the
// types is left alone; a default set to another program is set back to this one.

#include <QByteArray>
#include <QString>

#include <string>

struct FileType {
    QString progId;       // "Tarvessa.document"
    QString description;  // "Tarvessa"
    QString extension;    // ".tavdoc"
    int iconIndex;        // 1 document, 2 bank (0 is the program's own icon)
};

class FileTypeRegistration {
public:
    // `programPath` is what the desktop runs; the folders are the XDG data and config homes.
    FileTypeRegistration(QString programPath, QString dataHome, QString configHome);

    // Writes what the type needs, in order; the first write that fails ends this type's
    // registration silently. True when every write succeeded.
    bool registerType(const FileType& type);
    // Runs update-mime-database and update-desktop-database over the user's folders, each when
    // it is installed (after a registration changed something).
    static void refreshDesktopDatabases(const QString& dataHome);

    bool changedAnything() const { return changed_; }

    // The names the desktop knows a type by.
    static QString mimeType(const FileType& type);
    static QString desktopId(const FileType& type);
    static QString iconName(const FileType& type);
    // The Exec line's command: the program quoted as desktop entries quote, then %f.
    static QString execLine(const QString& programPath);
    // The icon of index 0, 1 or 2 as PNG bytes (empty when there is none).
    static QByteArray iconBytes(int iconIndex);

    // `text` (a mimeapps.list) with `mimeType`'s default set to `desktopId`: only that one line
    // is changed or added; every other byte stays. `text` itself when it already says so.
    static std::string withDefaultApplication(const std::string& text, const std::string& mimeType,
                                              const std::string& desktopId);

    // The folders from the environment, with the XDG defaults.
    static QString userDataHome();
    static QString userConfigHome();

private:
    bool writeIfDifferent(const QString& path, const QByteArray& content);
    bool bindDefaultApplication(const QString& mimeType, const QString& desktopId);

    QString programPath_;
    QString dataHome_;
    QString configHome_;
    bool changed_ = false;
};
