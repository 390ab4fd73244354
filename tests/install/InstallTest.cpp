// `cmake --install` into a temporary prefix: exactly the program, its desktop files and the
// bundled instrument arrive; the desktop entry validates and names the program and icon that were
// installed; the desktop's MIME database built from the installed package knows the document types
// by the same names, comments and icons as the program's own per-user registration; and the
// installed program enters the installed instrument in a catalogue and takes it out again, as the
// Debian package's maintainer scripts have it do.

#include "app/window/FileTypeRegistration.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

#include <QImage>
#include <QMimeDatabase>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const FileType kDocument{"Tarvessa.document", "Tarvessa", ".tavdoc", 1};
const FileType kBank{"Tarvessa.bank", "TarvessaBank", ".tarvbank", 2};

std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The value of `key` in a desktop entry's main group (empty when it has none).
std::string desktopValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_EQ(testsupport::runCommand(
                      {TARVESSA_CMAKE_COMMAND, "--install", TARVESSA_BUILD_DIR, "--prefix", prefix_.path()}, &output,
                      std::chrono::minutes(2)),
                  0)
            << output;
    }

    fs::path installed(const std::string& relative) const { return fs::path(prefix_.path()) / relative; }

    testsupport::TempDirectory prefix_;
};

TEST_F(InstallTest, ExactlyTheProgramItsDesktopFilesAndTheInstrumentArrive) {
    std::set<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(prefix_.path())) {
        if (!item.is_directory()) files.insert(fs::relative(item.path(), prefix_.path()).string());
    }
    const std::set<std::string> expected{
        "bin/tarvessa",
        "bin/tarvessa-instrument-host",
        "lib/vst/Tarvessa.so",
        "lib/vst/Tarvessa.ico",
        "share/applications/tarvessa.desktop",
        "share/mime/packages/tarvessa.xml",
        "share/icons/hicolor/64x64/apps/tarvessa.png",
        "share/icons/hicolor/64x64/mimetypes/application-x-tarvessa-document.png",
        "share/icons/hicolor/64x64/mimetypes/application-x-tarvessa-bank.png",
    };
    EXPECT_EQ(files, expected);
    const auto permissions = fs::status(installed("bin/tarvessa")).permissions();
    EXPECT_NE(permissions & fs::perms::others_exec, fs::perms::none);
}

TEST_F(InstallTest, TheDesktopEntryValidatesAndStartsTheInstalledProgramForBothTypes) {
    const fs::path entryPath = installed("share/applications/tarvessa.desktop");
    if (testsupport::programExists("desktop-file-validate")) {
        std::string output;
        EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", entryPath.string()}, &output), 0) << output;
    }
    const std::string entry = read(entryPath);
    EXPECT_EQ(desktopValue(entry, "Exec"), "tarvessa %f");
    EXPECT_TRUE(fs::is_regular_file(installed("bin/tarvessa")));
    EXPECT_EQ(desktopValue(entry, "Icon"), "tarvessa");
    EXPECT_EQ(QImage(QString::fromStdString(installed("share/icons/hicolor/64x64/apps/tarvessa.png").string())).size(),
              QSize(64, 64));
    const std::string types =
        (FileTypeRegistration::mimeType(kDocument) + ';' + FileTypeRegistration::mimeType(kBank) + ';').toStdString();
    EXPECT_EQ(desktopValue(entry, "MimeType"), types);
}

TEST_F(InstallTest, TheDesktopKnowsTheInstalledTypesAsTheProgramRegistersThem) {
    if (!testsupport::programExists("update-mime-database")) GTEST_SKIP() << "update-mime-database is not installed";
    const fs::path mime = installed("share/mime");
    std::string output;
    ASSERT_EQ(testsupport::runCommand({"update-mime-database", mime.string()}, &output), 0) << output;

    // Only the installed tree: no user registration, no system database.
    testsupport::TempDirectory emptyHome;
    setenv("XDG_DATA_DIRS", installed("share").c_str(), 1);
    setenv("XDG_DATA_HOME", emptyHome.path().c_str(), 1);
    const QMimeDatabase database;
    for (const FileType& type : {kDocument, kBank}) {
        SCOPED_TRACE(type.extension.toStdString());
        const QMimeType found =
            database.mimeTypeForFile(QStringLiteral("song") + type.extension, QMimeDatabase::MatchExtension);
        EXPECT_EQ(found.name(), FileTypeRegistration::mimeType(type));
        EXPECT_EQ(found.comment(), type.description);
        EXPECT_EQ(found.iconName(), FileTypeRegistration::iconName(type));
        const fs::path icon =
            installed("share/icons/hicolor/64x64/mimetypes/" + found.iconName().toStdString() + ".png");
        EXPECT_EQ(QImage(QString::fromStdString(icon.string())).size(), QSize(64, 64)) << icon;
        // The program registers its globs case-sensitively; so does the package.
        EXPECT_NE(
            database.mimeTypeForFile(QStringLiteral("SONG") + type.extension.toUpper(), QMimeDatabase::MatchExtension)
                .name(),
            found.name());
    }
}

TEST_F(InstallTest, TheInstalledProgramRegistersTheInstalledInstrumentAndRemovesIt) {
    testsupport::TempDirectory catalogue;
    setenv("XDG_CONFIG_DIRS", catalogue.path().c_str(), 1);
    const std::string program = installed("bin/tarvessa").string();
    const std::string instruments = installed("lib/vst").string();
    std::string output;
    ASSERT_EQ(testsupport::runCommand({program, "--add-instrument", "Tarvessa", instruments}, &output), 0);
    ASSERT_EQ(testsupport::runCommand({program, "--list-instruments"}, &output), 0);
    EXPECT_EQ(output, "Tarvessa\t" + instruments + "\n");
    ASSERT_EQ(testsupport::runCommand({program, "--remove-instrument", "Tarvessa"}, &output), 0);
    ASSERT_EQ(testsupport::runCommand({program, "--list-instruments"}, &output), 0);
    EXPECT_EQ(output, "");
}

}  // namespace
