// The INI registry store on real files: changes from several writers, and every way a write can
// fail, each named, with the file left whole.
#include "platform/RegistryStore.h"
#include "platform/WholeFile.h"
#include "tests/support/TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string readAll(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

// The temporary stream closes at the end of the statement, so the bytes have reached the file
// before the caller goes on.
void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An exit status apart from 0 and from the small numbers the child bodies return for failures, so
// the parent can tell a skip from either.
constexpr int kSkipped = 77;

// Runs `body` in a child process and returns its exit status (the body returns it).
int inChild(const std::function<int()>& body) {
    // Only the exit status comes back: what the body changes in memory, its user or its mounts
    // ends with the child, and a failed EXPECT in there would not count in the parent. Bodies
    // therefore return a number for each way to fail.
    const pid_t pid = ::fork();
    // _exit leaves without running exit handlers or destructors, so the child's copy of the test's
    // TempDirectory does not clean up the folder the parent still uses.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, so a segmentation fault (11) comes out
    // as 139 and cannot pass for a status that a body returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: become a user who owns none of the test's files (root passes every permission check).
bool dropToNobody() {
    // An ordinary user is already bound by the permission bits, so nothing has to change.
    if (::geteuid() != 0) return true;
    // The user id goes last: once it is given up, the process may no longer change its groups. The
    // supplementary groups are emptied too, since one of them could still grant access.
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// In a child: a mount namespace of its own, where `folder` becomes a file system of `bytes`.
bool mountSmallFileSystem(const std::string& folder, std::size_t bytes) {
    // A mount namespace alone takes privilege. Without it, a user namespace created along with the
    // mount namespace gives the child the rights to mount inside it.
    if (::unshare(CLONE_NEWNS) != 0) {
        // Both ids are read before unshare, because inside the new user namespace they show as the
        // overflow id until the maps are written.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The kernel accepts a gid_map from an unprivileged process only after setgroups has been
        // denied, so this line has to come before the group map.
        std::ofstream("/proc/self/setgroups") << "deny";
        // The map reads as inside id, outside id, count: id 0 in the namespace is the user who
        // started the test, and no other id is mapped.
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Mounts are made private first, all the way down from the root, so that the tmpfs below does
    // not spread to the namespace the child came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

}  // namespace

TEST(IniRegistryStore, ChangesFromOtherWritersMeanwhileAreKept) {
    testsupport::TempDirectory folder;
    const std::string file = folder.file("Belcano/Instruments.conf");
    auto first = platform::openIniRegistryStore(file);
    auto second = platform::openIniRegistryStore(file);  // read before the first one writes
    ASSERT_TRUE(first->writeText("Alpha", "installdir", "/opt/alpha"));
    // The second store was opened before Alpha existed. Writing back only what it had read then
    // would drop Alpha, so the write has to take in the file's present content.
    ASSERT_TRUE(second->writeText("Beta", "installdir", "/opt/beta"));
    ASSERT_TRUE(first->removeKey("Gamma"));  // nothing to remove, and no failure
    const auto reread = platform::openIniRegistryStore(file);
    EXPECT_EQ(reread->subkeys(""), (std::vector<std::string>{"Alpha", "Beta"}));
    // Not only the file but the second store's own view has gained the other writer's value.
    EXPECT_EQ(second->readText("Alpha", "installdir"), "/opt/alpha");
}

TEST(IniRegistryStore, WritersAtTheSameTimeLoseNoValue) {
    testsupport::TempDirectory folder;
    const std::string file = folder.file("profile.conf");
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&file, w] {
            for (int v = 0; v < kValuesEach; ++v) {
                // Each value gets a store of its own, so 100 separate changes by four threads
                // compete for one file, and one lost update leaves a gap in the check below.
                auto store = platform::openIniRegistryStore(file);
                EXPECT_TRUE(store->writeText("W" + std::to_string(w), "v" + std::to_string(v), std::to_string(v)));
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    const auto store = platform::openIniRegistryStore(file);
    for (int w = 0; w < kWriters; ++w)
        for (int v = 0; v < kValuesEach; ++v)
            EXPECT_EQ(store->readText("W" + std::to_string(w), "v" + std::to_string(v)), std::to_string(v));
    EXPECT_FALSE(std::ifstream(file + ".lock").good()) << "the lock file is removed with the lock";
}

TEST(IniRegistryStore, ABatchIsWrittenOnceAndWhole) {
    testsupport::TempDirectory folder;
    const std::string file = folder.file("profile.conf");
    // Section names are percent-encoded in the file: "Recent File List" stands there as
    // Recent%20File%20List, while callers use the plain name.
    writeAll(file, "[Recent%20File%20List]\nFile1=/old.tavdoc\nFile2=/older.tavdoc\n[Settings]\nknobmode=1\n");
    auto store = platform::openIniRegistryStore(file);
    // The edits apply in order. The removal takes out File1 and File2, then the write creates the
    // section anew, which is why it ends up behind [Settings] and without File2.
    ASSERT_TRUE(store->apply({platform::StoreEdit::remove("Recent File List"),
                              platform::StoreEdit::write("Recent File List", "File1", "/new.tavdoc")}));
    EXPECT_EQ(readAll(file), "[Settings]\nknobmode=1\n\n[Recent%20File%20List]\nFile1=/new.tavdoc\n");
}

TEST(IniRegistryStore, EveryFailureIsNamedAndTheFileStaysWhole) {
    const std::string original = "; kept\n[Alpha]\ninstalldir=/opt/alpha\n";
    struct Case {
        const char* what;
        // Prepares the folder (as the test's user) and returns the store's file.
        std::function<std::string(const std::string& folder)> prepare;
        bool asAnotherUser;
        int error;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a folder the user may not write",
         [&](const std::string& folder) {
             // The file is written before the folder turns read-only, as a plain user could not
             // create it afterwards.
             writeAll(folder + "/catalogue.conf", original);
             ::chmod(folder.c_str(), 0555);
             return folder + "/catalogue.conf";
         },
         true, EACCES, "cannot write %FILE%: Permission denied"},
        {"a file the user may not read",
         [&](const std::string& folder) {
             // The folder is open to everyone and the file to no one, so reading the file is the
             // step that fails.
             writeAll(folder + "/catalogue.conf", original);
             ::chmod(folder.c_str(), 0777);
             ::chmod((folder + "/catalogue.conf").c_str(), 0);
             return folder + "/catalogue.conf";
         },
         true, EACCES, "cannot read %FILE%: Permission denied; it is left as it is"},
        {"a folder that is a file",
         [&](const std::string& folder) {
             // A plain file stands where the path needs a folder. That stops root as well, so this
             // case needs no change of user.
             writeAll(folder + "/plain", "x");
             return folder + "/plain/Belcano/catalogue.conf";
         },
         false, ENOTDIR, "cannot write %FILE%: Not a directory"},
        {"a file too large to be a catalogue",
         [&](const std::string& folder) {
             const std::string file = folder + "/catalogue.conf";
             // The truncate that follows lengthens this short file to 17 MiB without writing the
             // data.
             writeAll(file, original);
             ::truncate(file.c_str(), 17L * 1024 * 1024);
             return file;
         },
         false, EFBIG, "cannot read %FILE%: File too large; it is left as it is"},
    };
    for (const Case& c : cases) {
        testsupport::TempDirectory folder;
        const std::string file = c.prepare(folder.path());
        // The prepared mode is remembered, opened to 0600 so that the bytes can be read for the
        // later comparison, and put back before the child runs. Where the path leads through a
        // plain file, stat fails and there is no mode to restore.
        struct stat mode {};
        const bool exists = ::stat(file.c_str(), &mode) == 0;
        ::chmod(file.c_str(), 0600);
        const std::string before = readAll(file);
        if (exists) ::chmod(file.c_str(), mode.st_mode & 07777);
        // Giving up root cannot be undone, so it happens in a child and the parent keeps the
        // rights to check and clean up.
        const int status = inChild([&] {
            if (c.asAnotherUser && !dropToNobody()) return 2;
            auto store = platform::openIniRegistryStore(file);
            const platform::StoreStatus written = store->writeText("Beta", "installdir", "/opt/beta");
            std::string message = c.message;
            message.replace(message.find("%FILE%"), 6, file);
            if (written.error != c.error) return 3;
            if (written.message != message) return 4;
            return 0;
        });
        EXPECT_EQ(status, 0) << c.what << " (3: another error, 4: another message)";
        ::chmod(file.c_str(), 0600);
        EXPECT_EQ(readAll(file), before) << c.what;
        ::chmod(folder.path().c_str(), 0700);
    }
}

TEST(IniRegistryStore, AFullDiskIsNamedAndTheOldFileStays) {
    testsupport::TempDirectory folder;
    const std::string file = folder.file("Instruments.conf");
    const int status = inChild([&] {
        // The mount is seen only in the child's namespace, so filling the disk and every check of
        // the file have to happen in here.
        if (!mountSmallFileSystem(folder.path(), 64 * 1024)) return kSkipped;
        std::string original = "; kept\n";
        // About 3.3 KB in all, which fits easily into the 64 KiB before the filler takes the rest.
        for (int i = 0; i < 100; ++i) original += "[Synth" + std::to_string(i) + "]\ninstalldir=/opt/synths\n";
        writeAll(file, original);
        // Fill what is left of the file system.
        {
            std::ofstream filler(folder.file("filler"), std::ios::binary);
            const std::string block(4096, 'x');
            // Writes until the stream fails, which is when the file system has no room for more.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        ::sync();
        auto store = platform::openIniRegistryStore(file);
        const platform::StoreStatus written = store->writeText("Beta", "installdir", "/opt/beta");
        if (written.error != ENOSPC) return 3;
        if (written.message != "cannot write " + file + ": No space left on device") return 4;
        if (readAll(file) != original) return 5;
        // A value that never reached the disk must not be answered from memory either.
        if (store->readText("Beta", "installdir")) return 6;
        return 0;
    });
    // The skip is declared in the parent, since one made in the child would be lost with it.
    if (status == kSkipped) GTEST_SKIP() << "no mount namespace of our own here";
    EXPECT_EQ(status, 0)
        << "3: another error, 4: another message, 5: the old file changed, 6: the store kept the value";
}
