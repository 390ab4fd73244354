// The session folder: what a save leaves there, what a later open reads back, and lists that a
// session must not trust (names that lead out of the folder, a list that is no list).

#include "app/session/SessionFolder.h"

#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testsupport::readText;
using testsupport::TempDirectory;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the next
// line of a test can already read the file. Binary mode keeps "\r\n" exactly as given.
void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(SessionFolderTest, AFolderWithoutAListIsANewSession) {
    TempDirectory top;
    // A path that does not exist and a folder that exists but is empty must give the same answer:
    // new, no error, no documents.
    for (const std::string& path : {top.file("not-made-yet"), top.path()}) {
        SCOPED_TRACE(path);
        const SessionFolder::Contents contents = SessionFolder(path).read();
        EXPECT_TRUE(contents.isNew);
        EXPECT_TRUE(contents.error.empty()) << contents.error;
        EXPECT_TRUE(contents.documents.empty());
    }
}

TEST(SessionFolderTest, ASaveIsReadBackAsTheSameDocumentsInWindowOrder) {
    TempDirectory top;
    const SessionFolder folder(top.file("session/Tarvessa.nABCD"));  // made by the save, parents too
    const std::vector<std::string> documents = {"first window", "second window", "third window"};
    const SessionFolder::Saved saved = folder.save(documents);
    ASSERT_TRUE(saved.error.empty()) << saved.error;
    ASSERT_EQ(saved.documents.size(), 3u);

    const SessionFolder::Contents contents = folder.read();
    EXPECT_FALSE(contents.isNew);
    ASSERT_TRUE(contents.error.empty()) << contents.error;
    // This compares the paths and their order; the loop after it compares what the files hold.
    EXPECT_EQ(contents.documents, saved.documents);
    for (std::size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(readText(contents.documents[i]), documents[i]);
}

TEST(SessionFolderTest, ASaveWithFewerWindowsTakesTheClosedWindowsDocumentsAwayAndNothingElse) {
    TempDirectory top;
    const SessionFolder folder(top.path());
    ASSERT_TRUE(folder.save({"a", "b", "c"}).error.empty());
    write(top.file("notes.txt"), "the user's own");
    // This file has the documents' extension but was never part of a save. Clearing the folder by
    // extension alone would delete it.
    write(top.file("imported.tavdoc"), "put here by hand");

    ASSERT_TRUE(folder.save({"b"}).error.empty());
    const SessionFolder::Contents contents = folder.read();
    ASSERT_EQ(contents.documents.size(), 1u);
    EXPECT_EQ(readText(contents.documents[0]), "b");
    // documentPath counts from zero, so after a save of three documents and then of one, indices 1
    // and 2 are the leftovers that must be gone, while index 0 stays in use.
    EXPECT_FALSE(std::filesystem::exists(folder.documentPath(1)));
    EXPECT_FALSE(std::filesystem::exists(folder.documentPath(2)));
    EXPECT_EQ(readText(top.file("notes.txt")), "the user's own");
    EXPECT_EQ(readText(top.file("imported.tavdoc")), "put here by hand");
}

TEST(SessionFolderTest, AListIsReadWithCommentsBlankLinesAndWindowsLineEnds) {
    TempDirectory top;
    write(top.file("b.tavdoc"), "b");
    write(top.file("a.tavdoc"), "a");
    // CR LF and plain LF are mixed on purpose, and b comes before a, so a reader that sorted the
    // names or kept a trailing "\r" would fail the comparison below.
    write(top.file(SessionFolder::kListName), "# written by hand\r\n\r\nb.tavdoc\r\na.tavdoc\n");
    const SessionFolder::Contents contents = SessionFolder(top.path()).read();
    ASSERT_TRUE(contents.error.empty()) << contents.error;
    EXPECT_EQ(contents.documents, (std::vector<std::string>{top.file("b.tavdoc"), top.file("a.tavdoc")}));
}

TEST(SessionFolderTest, AListNamingAnythingButADocumentOfTheFolderOpensNothing) {
    // One case for each way a name can be wrong: climbing out, an absolute path, a subfolder,
    // another extension, an extension with no name before it, and a name starting with a dot.
    const struct {
        const char* line;
    } cases[] = {{"../outside.tavdoc"}, {"/etc/passwd.tavdoc"}, {"sub/window.tavdoc"}, {"notes.txt"},
                 {".tavdoc"},           {".hidden.tavdoc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TempDirectory top;
        // An acceptable name stands before the bad one, so the reader must also drop what it had
        // already accepted: one bad line empties the whole result.
        write(top.file(SessionFolder::kListName), std::string("window-1.tavdoc\n") + c.line + "\n");
        const SessionFolder::Contents contents = SessionFolder(top.path()).read();
        EXPECT_FALSE(contents.isNew);
        EXPECT_NE(contents.error.find(c.line), std::string::npos) << contents.error;
        EXPECT_TRUE(contents.documents.empty());
    }
}

TEST(SessionFolderTest, AListThatCannotBeReadIsAnErrorNamingIt) {
    TempDirectory top;
    std::filesystem::create_directory(top.file("as-folder"));
    std::filesystem::create_directory(top.file("as-folder/" + std::string(SessionFolder::kListName)));
    std::filesystem::create_directory(top.file("too-large"));
    // The list is one byte over the limit and consists only of '#', which would otherwise read as
    // a single comment line. Its size is therefore the only reason to refuse it.
    write(top.file("too-large/" + std::string(SessionFolder::kListName)),
          std::string(SessionFolder::kListLimit + 1, '#'));
    for (const std::string name : {"as-folder", "too-large"}) {
        SCOPED_TRACE(name);
        const SessionFolder::Contents contents = SessionFolder(top.file(name)).read();
        // A list that is present but unreadable must not look like a missing one, which would make
        // the session count as new.
        EXPECT_FALSE(contents.isNew);
        EXPECT_NE(contents.error.find(SessionFolder::kListName), std::string::npos) << contents.error;
    }
}

TEST(SessionFolderTest, AFailedSaveSaysWhichFileAndKeepsTheLastSavedList) {
    TempDirectory top;
    const SessionFolder folder(top.path());
    ASSERT_TRUE(folder.save({"one"}).error.empty());
    // The second window's document cannot be written: a folder stands where it goes.
    std::filesystem::create_directory(folder.documentPath(1));
    // The first document can be written and the second cannot, so this save fails partway. It must
    // return no paths at all, not the one that worked.
    const SessionFolder::Saved saved = folder.save({"one, changed", "two"});
    EXPECT_NE(saved.error.find(folder.documentPath(1)), std::string::npos) << saved.error;
    EXPECT_TRUE(saved.documents.empty());
    const SessionFolder::Contents contents = folder.read();
    ASSERT_EQ(contents.documents.size(), 1u) << "the list still names what the last whole save wrote";

    // A folder that cannot be made is said as well.
    write(top.file("a-file"), "");
    // A regular file stands where a parent folder is needed. Unlike a folder without write
    // permission, this stops the save even when the tests run as root.
    const SessionFolder::Saved nowhere = SessionFolder(top.file("a-file/session")).save({"x"});
    EXPECT_NE(nowhere.error.find("a-file/session"), std::string::npos) << nowhere.error;
}

}  // namespace
