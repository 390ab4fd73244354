#pragma once
// Crash recovery on disk: while the program runs, the state of every window with unsaved changes
// is kept in a folder of the user's state directory ($XDG_STATE_HOME, by default
// ~/.local/state, then Belcano/Tarvessa), so that a crash (of the program or of a plug-in) costs
// at most the last few seconds of work.
//
// Each run owns the files named after its run id: a lock file, held (flock) for as long as the
// run lives, and per window "<run>-<window>.tavdoc" (the document exactly as a save would write
// it) with "<run>-<window>.source" (the document's path, empty for one never saved, and the
// instrument's name, a line each; the path as StoredPath.h keeps it, so that it comes back
// byte for byte). A run whose lock file is no longer held ended
// without cleaning up: what it left is offered at the next start. Nothing here is ever deleted except by the run that
// owns it (a save, a window closed, a clean exit); what the user declines is moved aside, not deleted.

#include <string>
#include <string_view>
#include <vector>

class RecoveryFolder {
public:
    // One window's work left by a run that did not end cleanly.
    struct Left {
        std::string documentFile;  // the document's bytes
        std::string sourceFile;
        std::string documentPath;  // where the document was saved last, empty when never
        std::string instrumentName;
    };

    // $XDG_STATE_HOME/Belcano/Tarvessa, or ~/.local/state/Belcano/Tarvessa.
    static std::string defaultFolder();

    explicit RecoveryFolder(std::string folder = defaultFolder());
    // Releases the run's lock; its files stay unless removeAll ran.
    ~RecoveryFolder();
    RecoveryFolder(const RecoveryFolder&) = delete;
    RecoveryFolder& operator=(const RecoveryFolder&) = delete;

    // Work left by runs that ended without cleaning up (their locks are taken while this object
    // lives, so that another starting program does not offer them too). Call before claim.
    std::vector<Left> leftBehind();
    // Starts this run's own files. False when the folder cannot be used (recovery is then off).
    bool claim();
    bool claimed() const { return lockFd_ >= 0; }

    // Keeps window `window`'s state (whole or not at all). False when it could not be written.
    bool write(int window, const std::string& documentPath, const std::string& instrumentName, std::string_view bytes);
    // The window's work is saved or given up.
    void remove(int window);
    // A clean exit: every file of this run goes, except those of `keep`'s windows.
    void removeAllBut(const std::vector<int>& keep);

    // Makes a left-behind window this run's window `window`. False when it could not be moved.
    bool adopt(const Left& left, int window);
    // A new folder (not made yet) to set left-behind work aside in.
    std::string newAsideFolder() const;
    // Moves left-behind work into `aside` (made here). False when something could not be moved
    // (it then stays where it was, and is offered again at the next start).
    bool setAside(const std::vector<Left>& left, const std::string& aside);
    // Lets go of the dead runs' locks taken by leftBehind, removing those whose work is all
    // adopted or set aside.
    void releaseLeftBehind();

    const std::string& folder() const { return folder_; }

private:
    std::string fileOf(int window, const char* extension) const;

    std::string folder_;
    std::string runId_;
    int lockFd_ = -1;
    struct DeadRun {
        int fd;
        std::string lockFile;
        std::string runId;
    };
    std::vector<DeadRun> deadRuns_;
};
