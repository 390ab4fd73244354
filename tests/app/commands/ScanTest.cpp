// The plug-in scan and the user's own catalogue, through the real program: real Debian plug-ins
// beside libraries that crash, hang, print, forge an answer or are no plug-ins at all; a scan that
// is stopped takes its probe with it.
#include "platform/RegistryStore.h"
#include "tests/instrument/InstrumentTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace instrumenttest;

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process against catalogues in temporary folders, then checks
// its exit status, its two output streams and the catalogue files it leaves. `run` starts the
// program and returns an Outcome; Catalogues points the environment at fresh folders, so a test
// has to create one before its first `run`. The /proc helpers serve the stopped-scan test, which
// needs the scan's child processes while they are alive. Tests that need Debian plug-ins, root or
// setpriv skip themselves where these are absent.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The program with its standard output and error apart, under `prefix` (a command such as setpriv).
Outcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& prefix = {}) {
    testsupport::TempDirectory scratch;
    ::chmod(scratch.path().c_str(), 0777);
    // The shell opens the error file and then gives its place to the command through exec, so the
    // status that comes back is the command's own. The second "sh" only fills $0; what follows
    // becomes "$@", which passes each argument on unsplit, spaces included.
    std::vector<std::string> argv{"sh", "-c", "exec \"$@\" 2>\"" + scratch.file("err") + "\"", "sh"};
    // The prefix stands before the program because it is the command that exec starts, and it
    // starts the program in turn.
    argv.insert(argv.end(), prefix.begin(), prefix.end());
    argv.push_back(TARVESSA_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Outcome outcome{};
    // The limit has to leave room for scans that wait 10 s on a library that never answers.
    outcome.status = testsupport::runCommand(argv, &outcome.out, std::chrono::minutes(4));
    // Read only after the child has ended, when its error output is complete.
    std::ifstream in(scratch.file("err"));
    outcome.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A machine-wide catalogue and a user's configuration home, both empty and both ours.
struct Catalogues {
    // Members are built before the constructor body runs, so `home` already has its path here.
    Catalogues() {
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
    }
    // The body runs before the members are destroyed, so the variable is cleared while the folder
    // it names still exists.
    ~Catalogues() { ::unsetenv("XDG_CONFIG_HOME"); }
    testsupport::TempDirectory home;
    TemporaryCatalogue machine;
    std::string userFile() const { return home.path() + "/Belcano/Instruments.conf"; }
    std::string machineFile() const { return machine.configDir() + "/Belcano/Instruments.conf"; }
};

const std::string kDebianVst = "/usr/lib/vst";

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo"; only names made of digits alone
        // are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the name may hold anything, so read from its last ')'.
        const auto close = line.rfind(')');
        // A process may end between the listing and the read. Its line is then empty, has no ')',
        // and the entry is passed over.
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        // For "42 (a b) S 17 ..." the text after the last ')' is " S 17 ...", which gives state
        // 'S' and parent 17. Both fields must be read before the parent is compared.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(std::stoi(name));
    }
    return children;
}

// Gone, or a zombie no one has reaped yet: it runs no more.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a line to read there is no such process any more: it has ended and been reaped.
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    // The state letter stands two places after the ')'. In "42 (x) Z 1" the ')' is at 5 and the
    // 'Z' at 7; the size check keeps that index inside the line.
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

TEST(InstrumentScan, RegistersTheInstrumentsAndNamesEveryOtherFileWithItsReason) {
    for (const char* name : {"Nekobi-vst.so", "Kars-vst.so", "3BandEQ-vst.so"})
        if (!fs::exists(kDebianVst + "/" + name)) GTEST_SKIP() << "dpf-plugins-vst is not installed";
    Catalogues catalogues;
    testsupport::TempDirectory plugins;
    // Half of the cases live one level down, so the test also fails if the scan does not descend
    // into folders.
    const std::string nested = plugins.path() + "/nested";
    fs::create_directories(nested);
    for (const char* name : {"Nekobi-vst.so", "Kars-vst.so", "3BandEQ-vst.so"})
        fs::copy_file(kDebianVst + "/" + name, plugins.file(name));
    fs::copy_file(kPluginDir + "/Tarvessa.so", plugins.file("Tarvessa.so"));
    for (const char* name : {"Scan_crashes.so", "Scan_hangs.so", "Scan_chatty.so", "Scan_forges.so"})
        fs::copy_file(std::string(TARVESSA_SCAN_FIXTURE_DIR) + "/" + name, nested + "/" + name);
    std::ofstream(plugins.file("NotAPlugin.so")) << "no library at all";
    // The target is never created, which makes this a link to nothing.
    fs::create_symlink(plugins.file("Gone.so.target"), plugins.file("Gone.so"));
    fs::create_directory_symlink(plugins.path(), nested + "/back-to-the-top");  // a loop, read once

    const Outcome scan = run({"--scan", "--user", plugins.path()});
    EXPECT_EQ(scan.status, 0) << scan.err;
    // Scan_forges writes a probe-like answer to descriptors 0 to 63 and then returns null. It has
    // to appear as skipped, so the forged text must not be taken for the probe's answer.
    for (const std::string& line :
         {"added\tNekobi-vst\t" + plugins.path() + "\n", "added\tKars-vst\t" + plugins.path() + "\n",
          "added\tTarvessa\t" + plugins.path() + "\n", "added\tScan_chatty\t" + nested + "\n",
          "skipped\t" + plugins.file("3BandEQ-vst.so") + "\tan effect, not an instrument",
          "skipped\t" + plugins.file("NotAPlugin.so") + "\tnot a library that loads",
          "skipped\t" + nested + "/Scan_crashes.so\tcrashed at load",
          "skipped\t" + nested + "/Scan_hangs.so\tdid not answer within 10 s",
          "skipped\t" + nested + "/Scan_forges.so\tits entry point gives no VST 2 plug-in",
          "skipped\t" + plugins.file("Gone.so") + "\ta link to nothing"})
        EXPECT_TRUE(contains(scan.out, line)) << line << "\n" << scan.out;
    // The word "says" occurs in both lines the chatty fixture prints, the one while loading and
    // the one while answering, so one search covers both.
    EXPECT_FALSE(contains(scan.out + scan.err, "says")) << "a plug-in's own output reached ours";
    std::size_t lines = 0;
    for (const char c : scan.out) lines += c == '\n' ? 1 : 0;
    // Six entries in the top folder and four in the nested one make ten. The link back to the top
    // gets no line of its own, and following it would repeat the others.
    EXPECT_EQ(lines, 10u) << "one line per file, each once:\n" << scan.out;
    EXPECT_TRUE(contains(scan.err, "4 added, 0 already there, 6 skipped; wrote " + catalogues.userFile())) << scan.err;
    EXPECT_FALSE(fs::exists(catalogues.machineFile()));

    const auto user = platform::openIniRegistryStore(catalogues.userFile());
    // The comparison covers the order too: the names come back sorted, whatever order the scan met
    // the files in.
    EXPECT_EQ(user->subkeys(""), (std::vector<std::string>{"Kars-vst", "Nekobi-vst", "Scan_chatty", "Tarvessa"}));
    // The fixture answers "Scan" and "Fixtures" with a tab between them; a space must be stored in
    // its place.
    EXPECT_EQ(user->readText("Scan_chatty", "vendor"), "Scan Fixtures");
    EXPECT_EQ(user->readText("Scan_chatty", "product"), "Chatty");
    EXPECT_TRUE(contains(run({"--list-instruments"}).out, "Nekobi-vst\t" + plugins.path() + "\n"));

    // Again, with the effects: what is there stays, the effect joins.
    const Outcome again = run({"--scan", "--all", "--user", plugins.path()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.out, "already there\tNekobi-vst\t" + plugins.path() + "\n")) << again.out;
    EXPECT_TRUE(contains(again.out, "added\t3BandEQ-vst\t" + plugins.path() + "\t(an effect)\n")) << again.out;
}

TEST(InstrumentScan, TheStandardPlacesGiveTheDebianInstruments) {
    for (const char* name : {"Nekobi-vst.so", "Kars-vst.so", "ZynAddSubFX.so", "amsynth_vst.so"})
        if (!fs::exists(kDebianVst + "/" + name)) GTEST_SKIP() << name << " is not installed";
    Catalogues catalogues;
    ::unsetenv("VST_PATH");
    ::unsetenv("LXVST_PATH");
    // With no folder given and both path variables cleared, the scan must find /usr/lib/vst among
    // its own standard places.
    const Outcome scan = run({"--scan", "--user"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    const std::string listed = run({"--list-instruments"}).out;
    // Looks for these four names only, since the machine may have other plug-ins installed.
    for (const char* name : {"Nekobi-vst", "Kars-vst", "ZynAddSubFX", "amsynth_vst"})
        EXPECT_TRUE(contains(listed, std::string(name) + "\t" + kDebianVst + "\n")) << name << "\n" << scan.out;
}

TEST(InstrumentScan, AUserWhoMayNotWriteTheMachineCatalogueWritesTheirOwn) {
    if (::geteuid() != 0 || !testsupport::programExists("setpriv")) GTEST_SKIP() << "needs root and setpriv";
    // User 65534 must own the configuration home to create a catalogue in it, while mode 0755 lets
    // that user read the machine's folder but not write to it.
    Catalogues catalogues;
    ::chown(catalogues.home.path().c_str(), 65534, 65534);
    ::chmod(catalogues.machine.configDir().c_str(), 0755);
    // setpriv changes the user for the started program alone. The test itself stays root, so a
    // `run` without this prefix can still write the machine catalogue.
    const std::vector<std::string> nobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

    const Outcome added = run({"--add-instrument", kFixtureName, kPluginDir}, nobody);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(
        contains(added.err, "cannot write " + catalogues.machineFile() + ": Permission denied; writing your own"))
        << added.err;
    EXPECT_TRUE(contains(added.err, "wrote " + catalogues.userFile())) << added.err;
    EXPECT_EQ(run({"--list-instruments"}, nobody).out, kFixtureName + "\t" + kPluginDir + "\n");

    // The machine-wide entry comes first and wins on its name.
    ASSERT_EQ(run({"--add-instrument", kFixtureName, kPluginDir + "/nested/.."}).status, 0);
    // The folder was given with a detour through "nested/..", which must not show in the listing.
    // lexically_normal works on the text alone, without looking at the disk.
    const std::string machineDir = fs::path(kPluginDir).lexically_normal().string();
    EXPECT_EQ(run({"--list-instruments"}, nobody).out, kFixtureName + "\t" + machineDir + "\n");
    // Adding falls back to the user's own catalogue, but removing does not: the entry that wins is
    // the machine's, so the command must fail and say why.
    const Outcome refused = run({"--remove-instrument", kFixtureName}, nobody);
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "Permission denied (run as root, or use --user")) << refused.err;
    EXPECT_EQ(run({"--remove-instrument", "--user", kFixtureName}, nobody).status, 0);
    // The user's entry had been there all along behind the machine's; removing it leaves a
    // catalogue with no sections.
    EXPECT_EQ(platform::openIniRegistryStore(catalogues.userFile())->subkeys(""), std::vector<std::string>{});

    // The user's own catalogue that may not be written either: no advice to use --user.
    ::chown((catalogues.home.path() + "/Belcano").c_str(), 0, 0);
    const Outcome mineRefused = run({"--add-instrument", "--user", kFixtureName, kPluginDir}, nobody);
    EXPECT_EQ(mineRefused.status, 1);
    EXPECT_TRUE(contains(mineRefused.err, "cannot write " + catalogues.userFile())) << mineRefused.err;
    EXPECT_FALSE(contains(mineRefused.err, "--user")) << mineRefused.err;
}

TEST(InstrumentScan, AStoppedScanLeavesNoProbeRunning) {
    // SIGTERM and Ctrl-C reach the scan, not the probe's own process group; SIGKILL (a window's
    // Cancel) leaves the scan no say at all.
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        Catalogues catalogues;
        testsupport::TempDirectory plugins;
        // This library never returns from its entry point, which keeps the probe alive long enough
        // to be seen and the scan to be stopped.
        fs::copy_file(std::string(TARVESSA_SCAN_FIXTURE_DIR) + "/Scan_hangs.so", plugins.file("Scan_hangs.so"));
        testsupport::ChildProcess scan({TARVESSA_PROGRAM, "--scan", "--user", plugins.path()});
        ASSERT_TRUE(scan.started());
        std::vector<pid_t> probes;
        // Without at least one probe the loop below would check nothing and the test would pass
        // for no reason, hence the assertion.
        ASSERT_TRUE(testsupport::waitUntil(std::chrono::seconds(30), [&] {
            probes = childrenOf(scan.pid());
            return !probes.empty();
        })) << "no probe started";
        scan.stop(signal);
        for (const pid_t probe : probes) {
            EXPECT_TRUE(testsupport::waitUntil(std::chrono::seconds(30), [&] { return ended(probe); }))
                << "the probe " << probe << " outlived a scan stopped with " << ::strsignal(signal);
            // A negative number addresses the process group the probe leads. This clears up after
            // a failed check, so that nothing stays behind for later tests.
            if (!ended(probe)) ::kill(-probe, SIGKILL);
        }
    }
}
