// The document types as the desktop learns them: the files written, a second start that
// rewrites nothing, a default taken by another program won back, a failed write that skips the
// rest of its type, and the desktop's own databases rebuilt.

#include "tests/app/ShellTestSupport.h"

#include "app/FileTypeRegistration.h"
#include "app/StandaloneApp.h"
#include "tests/support/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using shelltest::ShellEnvironment;

// Gives the whole file as text. A file that cannot be opened gives an empty string and no error,
// so a missing file shows up as a search that finds nothing.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Keeps a registration inside two temporary folders: the first receives the MIME packages, desktop
// entries and icons, the second mimeapps.list. The program need not exist, as its path is only
// written into the entry.
FileTypeRegistration registration(const char* program, const testsupport::TempDirectory& data,
                                  const testsupport::TempDirectory& config) {
    return FileTypeRegistration(QString::fromLatin1(program), QString::fromStdString(data.path()),
                                QString::fromStdString(config.path()));
}

// The first field names the package file, Tarvessa.document.xml for this one.
const FileType kDocument{"Tarvessa.document", "Tarvessa", ".tavdoc", 1};
const FileType kBank{"Tarvessa.bank", "TarvessaBank", ".tarvbank", 2};

// Registers through the application's own start, where the tests below call FileTypeRegistration
// directly.
TEST(ShellFileTypesTest, TheStartRegistersBothTypesWithThisProgramAsDefault) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    ASSERT_TRUE(app.initInstance({}));
    const std::string data = env.data.path();
    const std::string package = read(data + "/mime/packages/Tarvessa.document.xml");
    EXPECT_NE(package.find("<mime-type type=\"application/x-tarvessa-document\">"), std::string::npos);
    EXPECT_NE(package.find("<glob pattern=\"*.tavdoc\" case-sensitive=\"true\"/>"), std::string::npos);
    EXPECT_NE(package.find("<comment>Tarvessa</comment>"), std::string::npos);
    EXPECT_NE(read(data + "/mime/packages/Tarvessa.bank.xml").find("*.tarvbank"), std::string::npos);

    const std::string entry = read(data + "/applications/tarvessa-document.desktop");
    // The entry must start the running program, which here is the test binary, so its path is
    // asked from Qt and not written out.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_NE(entry.find("Exec=\"" + program + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/x-tarvessa-document;\n"), std::string::npos);

    const std::string defaults = read(env.home.file("mimeapps.list"));
    EXPECT_NE(defaults.find("application/x-tarvessa-document=tarvessa-document.desktop;"), std::string::npos);
    EXPECT_NE(defaults.find("application/x-tarvessa-bank=tarvessa-bank.desktop;"), std::string::npos);
    // Loading the icons shows that they decode and not just that they exist: a file that is
    // missing or damaged gives a null image, whose size is not 64x64.
    for (const char* icon : {"/icons/hicolor/64x64/apps/tarvessa.png",
                             "/icons/hicolor/64x64/mimetypes/application-x-tarvessa-document.png",
                             "/icons/hicolor/64x64/mimetypes/application-x-tarvessa-bank.png"})
        EXPECT_TRUE(QImage(QString::fromStdString(data + icon)).size() == QSize(64, 64)) << icon;

    // The desktop's tools may not be installed, so each of these checks runs only where its tool
    // is found. mimeinfo.cache and globs2 are files that the update tools generate, so finding the
    // types in them shows that the start ran those tools.
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        for (const char* id : {"tarvessa-document.desktop", "tarvessa-bank.desktop"})
            EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", data + "/applications/" + id}), 0) << id;
    }
    if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
        EXPECT_NE(
            read(data + "/applications/mimeinfo.cache").find("application/x-tarvessa-bank=tarvessa-bank.desktop;"),
            std::string::npos);
    }
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty()) {
        // The desktop's database now knows the type by its glob.
        EXPECT_NE(read(data + "/mime/globs2").find("application/x-tarvessa-document:*.tavdoc"), std::string::npos);
    }
    app.exitInstance();
}

TEST(ShellFileTypesTest, ASecondRegistrationRewritesNothing) {
    testsupport::TempDirectory data;
    testsupport::TempDirectory config;
    FileTypeRegistration first = registration("/opt/tarvessa", data, config);
    ASSERT_TRUE(first.registerType(kDocument));
    ASSERT_TRUE(first.changedAnything());
    // Taken after the first registration. An equal time later shows that the file was not written
    // at all, which comparing its contents could not tell from a rewrite with the same text.
    const auto stamp = std::filesystem::last_write_time(config.file("mimeapps.list"));

    // A new object, so that "nothing changed" has to be found from the files on disk and not from
    // what the first one remembers.
    FileTypeRegistration second = registration("/opt/tarvessa", data, config);
    ASSERT_TRUE(second.registerType(kDocument));
    EXPECT_FALSE(second.changedAnything());
    EXPECT_EQ(std::filesystem::last_write_time(config.file("mimeapps.list")), stamp);

    // A program that moved is written again.
    FileTypeRegistration moved = registration("/usr/bin/tarvessa", data, config);
    // The program's path is part of the entry's Exec line, so a new path makes the file on disk
    // out of date.
    ASSERT_TRUE(moved.registerType(kDocument));
    EXPECT_TRUE(moved.changedAnything());
}

TEST(ShellFileTypesTest, ADefaultTakenByAnotherProgramIsWonBackAndOtherLinesStay) {
    testsupport::TempDirectory data;
    testsupport::TempDirectory config;
    {
        // The enclosing braces close the stream, so the text is on disk before the registration
        // reads it.
        std::ofstream out(config.file("mimeapps.list"));
        out << "[Added Associations]\ntext/plain=editor.desktop;\n"
               "[Default Applications]\napplication/x-tarvessa-document=other.desktop;\nimage/png=viewer.desktop;\n";
    }
    FileTypeRegistration registering = registration("/opt/tarvessa", data, config);
    ASSERT_TRUE(registering.registerType(kDocument));
    // Compares the whole file: the value is replaced in place, and the other section, the other
    // default and the order of lines stay as they were.
    EXPECT_EQ(read(config.file("mimeapps.list")),
              "[Added Associations]\ntext/plain=editor.desktop;\n"
              "[Default Applications]\napplication/x-tarvessa-document=tarvessa-document.desktop;\n"
              "image/png=viewer.desktop;\n");
    ASSERT_TRUE(registering.registerType(kBank));
    // The bank type had no line yet, so one is added after the last default. The searched text
    // spans the line break to prove that position.
    EXPECT_NE(read(config.file("mimeapps.list")).find("image/png=viewer.desktop;\napplication/x-tarvessa-bank="),
              std::string::npos);
}

TEST(ShellFileTypesTest, AFailedWriteSkipsTheRestOfThatTypeSilently) {
    testsupport::TempDirectory data;
    testsupport::TempDirectory config;
    // A file where the desktop entries' folder should be: that write fails.
    { std::ofstream(data.file("applications")) << "not a folder"; }
    FileTypeRegistration registering = registration("/opt/tarvessa", data, config);
    // The order of the steps shows in what is left behind. The MIME package is written before the
    // desktop entry and stays, while the default and the type's icon come after the failed step
    // and are never written.
    EXPECT_FALSE(registering.registerType(kDocument));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data.file("mime/packages/Tarvessa.document.xml"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(config.file("mimeapps.list"))));
    EXPECT_FALSE(QFileInfo::exists(
        QString::fromStdString(data.file("icons/hicolor/64x64/mimetypes/application-x-tarvessa-document.png"))));
}

TEST(ShellFileTypesTest, TheCommandQuotesAnyProgramPath) {
    EXPECT_EQ(FileTypeRegistration::execLine("/opt/tarvessa"), "\"/opt/tarvessa\" %f");
    EXPECT_EQ(FileTypeRegistration::execLine("/my apps/tarvessa"), "\"/my apps/tarvessa\" %f");
    // Two layers of escaping add up. Quoting puts one backslash before a quote, dollar sign or
    // backtick, and the desktop file's own string rule doubles that backslash, so two stand before
    // each in the result.
    EXPECT_EQ(FileTypeRegistration::execLine("/a\"b$c`d/t"), "\"/a\\\\\"b\\\\$c\\\\`d/t\" %f");
    // By the same two layers one backslash becomes two, and then four.
    EXPECT_EQ(FileTypeRegistration::execLine("/a\\b/t"), "\"/a\\\\\\\\b/t\" %f");
    // A single percent sign would start a field code, so one in the path is doubled. The %f at the
    // end stays single because it is such a code, the place of the file to open.
    EXPECT_EQ(FileTypeRegistration::execLine("/100%/t"), "\"/100%%/t\" %f");
}

}  // namespace
