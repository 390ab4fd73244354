// The document types as the desktop learns them: the files written, a second start that
// rewrites nothing, a default taken by another program won back, a failed write that skips the
// rest of its type, a full disk that costs the user nothing, and the desktop's own databases
// rebuilt.

#include "tests/app/window/ShellTestSupport.h"

#include "app/window/FileTypeRegistration.h"
#include "app/window/StandaloneApp.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SmallDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using shelltest::ShellEnvironment;

// A file that cannot be opened reads as an empty string, so a search for expected text fails with
// an ordinary test failure.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Both target folders are passed in, so a test can start several registrations on the same pair of
// folders and see what each finds there.
FileTypeRegistration registration(const char* program, const testsupport::TempDirectory& data,
                                  const testsupport::TempDirectory& config) {
    return FileTypeRegistration(QString::fromLatin1(program), QString::fromStdString(data.path()),
                                QString::fromStdString(config.path()));
}

// The expectations below show how names follow from the first field: "Tarvessa.document" gives the
// package Tarvessa.document.xml, the type application/x-tarvessa-document and the entry
// tarvessa-document.desktop.
const FileType kDocument{"Tarvessa.document", "Tarvessa", ".tavdoc", 1};
const FileType kBank{"Tarvessa.bank", "TarvessaBank", ".tarvbank", 2};

TEST(ShellFileTypesTest, TheStartRegistersBothTypesWithThisProgramAsDefault) {
    ShellEnvironment env;
    CStandaloneApp app(env.engine);
    // The registration is not called directly here: it has to happen as part of the application's
    // normal start.
    ASSERT_TRUE(app.initInstance({}));
    const std::string data = env.data.path();
    const std::string package = read(data + "/mime/packages/Tarvessa.document.xml");
    EXPECT_NE(package.find("<mime-type type=\"application/x-tarvessa-document\">"), std::string::npos);
    EXPECT_NE(package.find("<glob pattern=\"*.tavdoc\" case-sensitive=\"true\"/>"), std::string::npos);
    EXPECT_NE(package.find("<comment>Tarvessa</comment>"), std::string::npos);
    EXPECT_NE(read(data + "/mime/packages/Tarvessa.bank.xml").find("*.tarvbank"), std::string::npos);

    const std::string entry = read(data + "/applications/tarvessa-document.desktop");
    // The running program is the test binary itself, so its path is what the entry must start.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_NE(entry.find("Exec=\"" + program + "\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/x-tarvessa-document;\n"), std::string::npos);

    const std::string defaults = read(env.home.file("mimeapps.list"));
    EXPECT_NE(defaults.find("application/x-tarvessa-document=tarvessa-document.desktop;"), std::string::npos);
    EXPECT_NE(defaults.find("application/x-tarvessa-bank=tarvessa-bank.desktop;"), std::string::npos);
    // An image that is missing or cannot be decoded has size 0x0, so the size check covers those
    // cases too.
    for (const char* icon : {"/icons/hicolor/64x64/apps/tarvessa.png",
                             "/icons/hicolor/64x64/mimetypes/application-x-tarvessa-document.png",
                             "/icons/hicolor/64x64/mimetypes/application-x-tarvessa-bank.png"})
        EXPECT_TRUE(QImage(QString::fromStdString(data + icon)).size() == QSize(64, 64)) << icon;

    // The desktop's tools may not be installed. Each check that depends on one is left out when
    // the tool is not found, and the rest of the test still counts.
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        for (const char* id : {"tarvessa-document.desktop", "tarvessa-bank.desktop"})
            EXPECT_EQ(testsupport::runCommand({"desktop-file-validate", data + "/applications/" + id}), 0) << id;
    }
    if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
        // The cache is written by update-desktop-database, not by the program, so finding the type
        // there shows that the tool was run and had finished by the time initInstance returned.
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
    const auto stamp = std::filesystem::last_write_time(config.file("mimeapps.list"));

    // A new object knows nothing of the first run, so it can only find out from the files on disk
    // that nothing needs writing.
    FileTypeRegistration second = registration("/opt/tarvessa", data, config);
    ASSERT_TRUE(second.registerType(kDocument));
    EXPECT_FALSE(second.changedAnything());
    // changedAnything could be wrong about itself; the file's time stamp confirms separately that
    // the list was left alone.
    EXPECT_EQ(std::filesystem::last_write_time(config.file("mimeapps.list")), stamp);

    // A program that moved is written again.
    FileTypeRegistration moved = registration("/usr/bin/tarvessa", data, config);
    // Only the program path differs from the earlier runs. It is part of the Exec line, so the
    // entry on disk no longer matches.
    ASSERT_TRUE(moved.registerType(kDocument));
    EXPECT_TRUE(moved.changedAnything());
}

TEST(ShellFileTypesTest, ADefaultTakenByAnotherProgramIsWonBackAndOtherLinesStay) {
    testsupport::TempDirectory data;
    testsupport::TempDirectory config;
    {
        // The inner scope closes the stream, so the list is complete on disk before the
        // registration reads it.
        std::ofstream out(config.file("mimeapps.list"));
        out << "[Added Associations]\ntext/plain=editor.desktop;\n"
               "[Default Applications]\napplication/x-tarvessa-document=other.desktop;\nimage/png=viewer.desktop;\n";
    }
    FileTypeRegistration registering = registration("/opt/tarvessa", data, config);
    ASSERT_TRUE(registering.registerType(kDocument));
    // The whole file is compared: the line is replaced where it stood, with the section before it
    // and the line after it unchanged.
    EXPECT_EQ(read(config.file("mimeapps.list")),
              "[Added Associations]\ntext/plain=editor.desktop;\n"
              "[Default Applications]\napplication/x-tarvessa-document=tarvessa-document.desktop;\n"
              "image/png=viewer.desktop;\n");
    ASSERT_TRUE(registering.registerType(kBank));
    // The bank type has no line yet, so it is added at the end of the defaults. Searching for both
    // lines as one string proves that they are adjacent.
    EXPECT_NE(read(config.file("mimeapps.list")).find("image/png=viewer.desktop;\napplication/x-tarvessa-bank="),
              std::string::npos);
}

TEST(ShellFileTypesTest, AFailedWriteSkipsTheRestOfThatTypeSilently) {
    testsupport::TempDirectory data;
    testsupport::TempDirectory config;
    // A file where the desktop entries' folder should be: that write fails.
    { std::ofstream(data.file("applications")) << "not a folder"; }
    FileTypeRegistration registering = registration("/opt/tarvessa", data, config);
    // The steps run in order and stop at the first failure. The type's package comes before the
    // desktop entry and is there; the icon and the default come after it and must be missing.
    // Otherwise the user's default could name an entry that was never written.
    EXPECT_FALSE(registering.registerType(kDocument));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(data.file("mime/packages/Tarvessa.document.xml"))));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(config.file("mimeapps.list"))));
    EXPECT_FALSE(QFileInfo::exists(
        QString::fromStdString(data.file("icons/hicolor/64x64/mimetypes/application-x-tarvessa-document.png"))));
}

TEST(ShellFileTypesTest, TheCommandQuotesAnyProgramPath) {
    EXPECT_EQ(FileTypeRegistration::execLine("/opt/tarvessa"), "\"/opt/tarvessa\" %f");
    EXPECT_EQ(FileTypeRegistration::execLine("/my apps/tarvessa"), "\"/my apps/tarvessa\" %f");
    // Two layers of escaping add up. Quoting puts a backslash before a double quote, a dollar sign
    // or a backtick, and the desktop entry format then doubles each backslash, so every such
    // character ends up with two in front of it.
    EXPECT_EQ(FileTypeRegistration::execLine("/a\"b$c`d/t"), "\"/a\\\\\"b\\\\$c\\\\`d/t\" %f");
    // A backslash in the path is doubled by both layers, so one becomes four.
    EXPECT_EQ(FileTypeRegistration::execLine("/a\\b/t"), "\"/a\\\\\\\\b/t\" %f");
    // A percent sign starts a field code in an Exec line, so a literal one is written twice. The
    // final %f stays single, as the place for the opened file.
    EXPECT_EQ(FileTypeRegistration::execLine("/100%/t"), "\"/100%%/t\" %f");
}

TEST(ShellFileTypesTest, OnlyTheOneDefaultLineOfTheListChanges) {
    // Without a line break, so each case states for itself which break follows.
    const std::string ours = "application/x-tarvessa-document=tarvessa-document.desktop;";
    struct Case {
        const char* list;
        std::string expected;
    };
    // A new line goes after the last entry of the defaults section and before the blank line that
    // separates the next one, and it ends in "\n" even in a CR LF file. A list that ends without a
    // break gets one first. If another program comes first, the whole value is replaced, even when
    // ours was second in it; if ours is already first, nothing changes, not even the spaces around
    // the line.
    const Case cases[] = {
        {"", std::string("[Default Applications]\n") + ours + "\n"},
        // No line break at the end, and no section of defaults yet.
        {"[Added Associations]\ntext/plain=a.desktop;",
         "[Added Associations]\ntext/plain=a.desktop;\n"
         "[Default Applications]\n" +
             ours + "\n"},
        // Comments, blank lines, CR LF breaks and spacing elsewhere stay byte for byte.
        {"# mine\r\n[Default Applications]\r\nimage/png = v.desktop;\r\n\r\n[Other]\r\nx=y\r\n",
         "# mine\r\n[Default Applications]\r\nimage/png = v.desktop;\r\n" + ours + "\n\r\n[Other]\r\nx=y\r\n"},
        {"[Default Applications]\napplication/x-tarvessa-document=other.desktop;tarvessa-document.desktop;\nz=1\n",
         "[Default Applications]\n" + ours + "\nz=1\n"},
        {"[Default Applications]\nz=1", "[Default Applications]\nz=1\n" + ours + "\n"},
        // Already ours, first in its list: the text itself.
        {"[Default Applications]\n  application/x-tarvessa-document=tarvessa-document.desktop;a.desktop;  \n",
         "[Default Applications]\n  application/x-tarvessa-document=tarvessa-document.desktop;a.desktop;  \n"},
    };
    for (const Case& c : cases) {
        // This works on text alone, so the cases need no files.
        EXPECT_EQ(FileTypeRegistration::withDefaultApplication(c.list, "application/x-tarvessa-document",
                                                               "tarvessa-document.desktop"),
                  c.expected)
            << c.list;
    }
}

// A small tmpfs of its own that can be filled to the last few bytes.
class SmallDisk : public testsupport::SmallDisk {
public:
    using testsupport::SmallDisk::SmallDisk;
    // Fills the disk, then gives `leave` bytes back.
    void fill(off_t leave) {
        // The assertions below return from this function only, which is why it returns void.
        const int fd = ::open(file("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        off_t size = 0;
        // A write may be cut short when space runs out, so the bytes really written are added up.
        // The loop ends at the first result that is zero or an error.
        for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
        // Cutting the filler's tail frees the space again. With `leave` 0 the disk stays full; if
        // the filler is smaller than `leave`, it is cut to nothing.
        ASSERT_EQ(::ftruncate(fd, size > leave ? size - leave : 0), 0);
        ::close(fd);
    }
};

// Every regular file under `folder`, by its path inside it.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Paths are kept relative to the folder, so trees under different roots can be compared key by
    // key.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] = read(entry.path().string());
    return files;
}

TEST(ShellFileTypesTest, AFullDiskLeavesTheUsersDefaultsAndNoShortFile) {
    // The user's defaults, far longer than the one line of ours.
    std::string userList = "[Default Applications]\n";
    // About 17.5 KB in all, or five pages of 4096 bytes. That is more than the largest free space
    // tried below, so a full second copy cannot fit beside the old list.
    for (int i = 0; i < 400; ++i) userList += "application/x-user-type-" + std::to_string(i) + "=viewer.desktop;\n";
    userList += "[Added Associations]\ntext/plain=editor.desktop;\n";

    // What a registration with room writes.
    testsupport::TempDirectory roomy;
    std::filesystem::create_directories(roomy.file("data"));
    std::filesystem::create_directories(roomy.file("config"));
    { std::ofstream(roomy.file("config/mimeapps.list"), std::ios::binary) << userList; }
    {
        FileTypeRegistration registering("/opt/tarvessa", QString::fromStdString(roomy.file("data")),
                                         QString::fromStdString(roomy.file("config")));
        // The same program path is used here and on the small disk, because it ends up inside the
        // files that are compared byte for byte.
        ASSERT_TRUE(registering.registerType(kDocument));
        ASSERT_TRUE(registering.registerType(kBank));
    }
    // The reference for the rest of the test: each path a registration may leave, with its exact
    // bytes.
    const auto whole = filesUnder(roomy.path());

    // Bytes left free on the disk: none, one page, two pages.
    for (const off_t free : {off_t(0), off_t(4096), off_t(8192)}) {
        SmallDisk disk(64 * 1024);
        // Mounting needs privileges, so without them the whole test is skipped rather than failed.
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a 64 KB tmpfs; needs root";
        std::filesystem::create_directories(disk.file("data"));
        std::filesystem::create_directories(disk.file("config"));
        { std::ofstream(disk.file("config/mimeapps.list"), std::ios::binary) << userList; }
        // The disk is filled only after the user's list is on it; otherwise there would be no room
        // for the list itself.
        disk.fill(free);
        FileTypeRegistration registering("/opt/tarvessa", QString::fromStdString(disk.file("data")),
                                         QString::fromStdString(disk.file("config")));
        // Both results are stored first, so the second type is tried even when the first one
        // failed.
        const bool document = registering.registerType(kDocument);
        const bool bank = registering.registerType(kBank);
        // At least one of the two must report the failure; which one depends on how much space was
        // left.
        EXPECT_FALSE(document && bank) << free << " bytes free";

        // The filler has to go before the comparison, since it has no counterpart in the reference
        // and would be taken for a leftover.
        std::filesystem::remove(disk.file("filler"));
        const std::string list = read(disk.file("config/mimeapps.list"));
        // Two states are allowed: the user's list untouched, or the complete new one. A shortened
        // or half-updated list matches neither.
        EXPECT_TRUE(list == userList || list == whole.at("config/mimeapps.list")) << free << " bytes free:\n" << list;
        // Each file is there whole, or not at all; nothing half-saved is left behind.
        for (const auto& [name, bytes] : filesUnder(disk.file(""))) {
            // Already checked above, where the old text is allowed as well as the new.
            if (name == "config/mimeapps.list") continue;
            // An unknown name, such as a temporary file left behind, fails here. Stopping at once
            // also keeps at() below from throwing on a missing key.
            ASSERT_EQ(whole.count(name), 1u) << name << " (" << free << " bytes free)";
            EXPECT_EQ(bytes, whole.at(name)) << name << " (" << free << " bytes free)";
        }
    }
}

}  // namespace
