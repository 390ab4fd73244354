#pragma once
// Crash recovery for the windows: the state of each window with unsaved changes goes to the
// recovery folder when it differs from what is there. Taking a state asks the plug-in for all of
// it (a bank chunk may be megabytes), so a window is taken only once its instrument has been
// quiet for a moment (no parameter change for a second: not while a knob turns) and at most
// every ten seconds; a save or a closed
// window takes its file away, and a clean exit takes them all. At start the work a run left
// behind is offered once; the windows the user takes back open as modified windows, and what the
// user declines is moved aside to a folder the question names. A stop request while the question
// is up answers nothing: the work is offered again at the next start.
//
// Runs on the user-interface thread only (the documents are written from there, never from the
// audio thread). The player without windows has none of this.

#include "app/recovery/RecoveryFolder.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CMainFrame;
class CStandaloneApp;
class QTimer;

class RecoveryKeeper final : public QObject {
    Q_OBJECT
public:
    // How often the windows are looked at.
    static constexpr int kIntervalMilliseconds = 1000;
    // How long the instrument's state must have been still before it is taken.
    static constexpr std::uint32_t kQuietMilliseconds = 1000;
    // The least time between two states taken of one window.
    static constexpr std::uint32_t kSpacingMilliseconds = 10000;

    explicit RecoveryKeeper(CStandaloneApp& app, std::string folder = RecoveryFolder::defaultFolder());
    ~RecoveryKeeper() override;

    // Offers what earlier runs left (once, naming the documents), then starts keeping this run's
    // windows.
    void start();
    // Writes every modified window whose state changed since it was last written.
    void keepNow();
    // The timer's look: the same for the windows that are quiet and were not taken for a while.
    void keepWhenDue();
    // The window's work is saved, or the window is gone.
    void forget(const CMainFrame* window);
    // A clean exit: the files go, except those of `stillOpen` (windows the user did not let go),
    // whose latest state is kept for the next start.
    void finish(const std::vector<CMainFrame*>& stillOpen);

    const RecoveryFolder& folder() const { return folder_; }
    // The window's state as it was last kept, or null when none was.
    const std::string* keptState(const CMainFrame* window) const;

private:
    int numberOf(const CMainFrame* window);
    void keep(bool onlyWhenDue);
    void offer(const std::vector<RecoveryFolder::Left>& left);

    CStandaloneApp& app_;
    RecoveryFolder folder_;
    QTimer* timer_;
    int nextNumber_ = 0;
    std::map<const CMainFrame*, int> numbers_;
    std::map<const CMainFrame*, std::string> written_;
    // When each window's state was last taken (millisecond clock).
    std::map<const CMainFrame*, std::uint32_t> taken_;
};
