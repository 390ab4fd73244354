// Documents on disk: a save replaces the old file whole or not at all, even when the disk is
// full or the process dies while writing.

#include "app/document/DocumentFile.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Checks saving and reading of documents on real files: `replaceFile` must return 0 with the new
// bytes in place, or an errno value with the old bytes untouched. Saves that need a process-wide
// limit or are to be killed run in a forked child through `inChild`, so the test process survives
// to inspect the folder. The kill point is a global that the child copies at the fork, so it has
// to be set before the child starts.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Writes in place without `replaceFile`, so the starting state does not depend on the code under
// test.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Everything in the folder but `keep`: what a save must not leave behind.
std::vector<std::string> strayFiles(const std::string& folder, const std::string& keep) {
    // The iterator also yields names that begin with a dot, so a hidden temporary file counts as
    // stray.
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep) stray.push_back(entry.path().filename());
    return stray;
}

// Runs `body` in a child process and returns its wait status.
int inChild(const std::function<void()>& body) {
    // The child works on a copy of memory: limits, signal settings and hooks it sets do not reach
    // the test process. It must leave through _exit, or it would return into the test runner and
    // go on with the remaining tests.
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // This is the raw wait status, not the exit code; callers take it apart with WIFEXITED,
    // WIFSIGNALED and their companions.
    return status;
}

// 1 MiB, far beyond the 4096-byte limit and the 64 KiB kill point used below, so both strike part
// way through a save.
std::string largeDocument() { return std::string(1 << 20, 'n'); }

TEST(DocumentFile, SaveCreatesAndThenReplacesTheFile) {
    testsupport::TempDirectory folder;
    const std::string path = folder.file("song.tavdoc");
    ASSERT_EQ(0, replaceFile(path, "first"));
    EXPECT_EQ("first", contentsOf(path));
    ASSERT_EQ(0, replaceFile(path, "second, longer"));
    EXPECT_EQ("second, longer", contentsOf(path));
    // An empty document is a valid save and must leave nothing of the longer text before it.
    ASSERT_EQ(0, replaceFile(path, ""));
    EXPECT_EQ("", contentsOf(path));
    EXPECT_TRUE(strayFiles(folder.path(), "song.tavdoc").empty());
}

TEST(DocumentFile, ReplacedFileKeepsItsPermissionsAndOwner) {
    testsupport::TempDirectory folder;
    const std::string path = folder.file("song.tavdoc");
    writeFile(path, "old");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    // Another owner, where this process may give files away.
    if (::geteuid() == 0) {
        // The numbers need not belong to existing accounts; they only have to differ from the
        // owner a newly made file would get.
        ASSERT_EQ(0, ::chown(path.c_str(), 1234, 5678));
    }
    struct stat before {};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    ASSERT_EQ(0, replaceFile(path, "new"));
    struct stat after {};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    // The mask drops the file type bits: a regular file's mode 0100640 becomes 0640.
    EXPECT_EQ(0640u, after.st_mode & 07777);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
}

TEST(DocumentFile, SaveThroughALinkReplacesTheFileItNames) {
    testsupport::TempDirectory folder;
    const std::string target = folder.file("real.tavdoc");
    const std::string link = folder.file("link.tavdoc");
    writeFile(target, "old");
    fs::create_symlink(target, link);
    ASSERT_EQ(0, replaceFile(link, "new"));
    // Renaming a new file onto the link's own path would replace the link and leave its target
    // old, so the save has to resolve the link first.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ("new", contentsOf(target));
}

TEST(DocumentFile, SaveWhereNoFileCanBeMadeFailsAndCreatesNothing) {
    testsupport::TempDirectory folder;
    const std::string plainFile = folder.file("plain");
    writeFile(plainFile, "x");
    struct Case {
        std::string path;
        int error;
    };
    // In order: a folder that does not exist, a plain file used as a folder, a folder in the place
    // of the document, and no path at all.
    const Case cases[] = {
        {folder.file("missing/song.tavdoc"), ENOENT},
        {plainFile + "/song.tavdoc", ENOTDIR},
        {folder.path(), EISDIR},
        {"", ENOENT},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error, replaceFile(c.path, "bytes")) << c.path;
    EXPECT_TRUE(strayFiles(folder.path(), "plain").empty());
}

TEST(DocumentFile, AFullDiskLeavesTheOldDocumentWhole) {
    testsupport::TempDirectory folder;
    const std::string path = folder.file("song.tavdoc");
    writeFile(path, "the old document");
    const int status = inChild([&] {
        // A file size limit is what a full disk looks like to the writer: write fails part way.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past 4096 bytes fails with EFBIG instead of killing the
        // process. The limit applies to the whole process, which is why this runs in a child.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(replaceFile(path, largeDocument()) == EFBIG ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the save should have failed with EFBIG";
    EXPECT_EQ("the old document", contentsOf(path));
    EXPECT_TRUE(strayFiles(folder.path(), "song.tavdoc").empty());
}

// A real file system that fills up: the kernel's own ENOSPC, named in the system's words, and the
// old document untouched.
TEST(DocumentFile, ARealFullDiskIsNamedAndLeavesTheOldDocumentWhole) {
    testsupport::SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string path = disk.file("song.tavdoc");
    writeFile(path, "the old document");
    const int error = replaceFile(path, largeDocument());
    // The number is checked before its text, so a failure shows whether the save or the wording is
    // wrong.
    EXPECT_EQ(ENOSPC, error);
    EXPECT_EQ("No space left on device", fileErrorText(error));
    EXPECT_EQ("the old document", contentsOf(path));
    EXPECT_TRUE(strayFiles(disk.path(), "song.tavdoc").empty());
}

// The hook is a plain function and can carry no state, so its threshold is kept here.
std::size_t killAfterBytes = 0;

void killWhenReached(ReplaceStage stage, std::size_t written) {
    // SIGKILL cannot be caught, so the save gets no chance to clean up. The stage before the
    // rename kills whatever the byte count is.
    if (stage == ReplaceStage::BeforeRename || written >= killAfterBytes) ::kill(::getpid(), SIGKILL);
}

TEST(DocumentFile, ASaveKilledHalfwayOrBeforeTheRenameLeavesTheOldDocumentWhole) {
    // 64 KiB is a sixteenth of the document; 1 MiB is its full length, so that save dies with all
    // bytes written but the old file not yet replaced.
    for (const std::size_t killAt : {std::size_t{64 * 1024}, std::size_t{1} << 20}) {
        testsupport::TempDirectory folder;
        const std::string path = folder.file("song.tavdoc");
        writeFile(path, "the old document");
        killAfterBytes = killAt;
        const int status = inChild([&] {
            // Set in the child only, so the later save in the test process runs without the hook.
            setReplaceFileHookForTesting(&killWhenReached);
            replaceFile(path, largeDocument());
        });
        // If the hook were never reached, the child would exit normally and this would fail.
        ASSERT_TRUE(WIFSIGNALED(status)) << killAt;
        EXPECT_EQ(SIGKILL, WTERMSIG(status));
        EXPECT_EQ("the old document", contentsOf(path)) << killAt;
        // A save that starts afresh is not hindered by what the killed one left.
        ASSERT_EQ(0, replaceFile(path, "new"));
        EXPECT_EQ("new", contentsOf(path));
    }
}

TEST(DocumentFile, ReadingGivesTheWholeFileAndRefusesWhatIsNoFile) {
    testsupport::TempDirectory folder;
    const std::string path = folder.file("song.tavdoc");
    // The length is given because the literal starts with a NUL, at which a plain C string would
    // end. These bytes show that reading neither stops early nor translates line ends.
    const std::string bytes = largeDocument() + std::string("\0\r\n\x1a", 4);
    writeFile(path, bytes);
    EXPECT_EQ(bytes, readDocumentFile(path));
    EXPECT_FALSE(readDocumentFile(folder.file("missing.tavdoc")).has_value());
    EXPECT_FALSE(readDocumentFile(folder.path()).has_value());
    // A pipe would block the reader until someone wrote to it.
    const std::string fifo = folder.file("pipe.tavdoc");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_FALSE(readDocumentFile(fifo).has_value());
}

}  // namespace
